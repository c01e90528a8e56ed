#pragma once
// A growing text buffer for large answers (a select of a million rows). Its
// pages are mapped directly, so growing moves no bytes, and take() moves the
// text into a string piece by piece, unmapping each piece once copied:
// at no moment does the process hold much more than one copy of the text.
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace fq {

class TextBuffer {
 public:
  TextBuffer() = default;
  ~TextBuffer();
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;

  void append(std::string_view text) {
    char* at = extend(text.size());
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
  }
  void push_back(char c) { *extend(1) = c; }
  // Room for `n` more bytes at the end; they count as written.
  char* extend(std::size_t n) {
    if (capacity_ - size_ < n) grow(size_ + n);
    char* at = data_ + size_;
    size_ += n;
    return at;
  }
  // Gives back the last `n` bytes of an extend() that wrote fewer.
  void shrink_by(std::size_t n) { size_ -= n; }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {data_, size_}; }

  // The text as a string; the buffer is left empty.
  std::string take();

 private:
  void grow(std::size_t needed);
  void release();

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;  // bytes mapped
};

}  // namespace fq
