#include "platform/text_buffer.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace fq {

namespace {

constexpr std::size_t kFirstMapping = 64 * 1024;
constexpr std::size_t kCopyStep = 4 * 1024 * 1024;
constexpr std::size_t kHugePage = 2 * 1024 * 1024;

std::size_t page_size() {
  static const auto size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

std::size_t round_up_to_page(std::size_t n) {
  const std::size_t page = page_size();
  return (n + page - 1) / page * page;
}

// Large answers are written once, front to back: huge pages spare the
// hundreds of small page faults per megabyte, which cost more than the
// writing itself in a virtual machine.
void advise_huge_pages(char* start, std::size_t size) {
  const auto first = (reinterpret_cast<std::uintptr_t>(start) + kHugePage - 1) / kHugePage * kHugePage;
  const auto last = (reinterpret_cast<std::uintptr_t>(start) + size) / kHugePage * kHugePage;
  if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace

TextBuffer::~TextBuffer() { release(); }

void TextBuffer::release() {
  if (data_ != nullptr && capacity_ > 0) munmap(data_, capacity_);
  data_ = nullptr;
  size_ = capacity_ = 0;
}

void TextBuffer::grow(std::size_t needed) {
  const std::size_t capacity = round_up_to_page(std::max({needed, capacity_ * 2, kFirstMapping}));
  void* mapped = data_ == nullptr
                     ? mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                     : mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<char*>(mapped);
  capacity_ = capacity;
  advise_huge_pages(data_, capacity_);
}

std::string TextBuffer::take() {
  std::string text;
  text.reserve(size_);  // mapped, not yet touched
  advise_huge_pages(text.data(), size_);
  // Front to back, unmapping each copied part, so the string's pages are
  // touched only as fast as the buffer's are given back.
  std::size_t released = 0;
  for (std::size_t start = 0; start < size_; start += kCopyStep) {
    const std::size_t end = std::min(size_, start + kCopyStep);
    text.append(data_ + start, end - start);
    const std::size_t copied_pages = end / page_size() * page_size();
    if (copied_pages > released) {
      munmap(data_ + released, copied_pages - released);
      released = copied_pages;
    }
  }
  if (data_ != nullptr && capacity_ > released) munmap(data_ + released, capacity_ - released);
  data_ = nullptr;
  size_ = capacity_ = 0;
  return text;
}

}  // namespace fq
