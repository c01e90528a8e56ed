/*
 * Draws bytes from getrandom and turns them into lower-case hexadecimal, either shaped as a
 * version-4 UUID or as a plain run of digits.
 */
#include "platform/random_id.hpp"

#include <cerrno>
#include <fmt/format.h>
#include <stdexcept>
#include <sys/random.h>
#include <vector>

namespace fq {

namespace {

std::vector<unsigned char> random_bytes(std::size_t count) {
  std::vector<unsigned char> bytes(count);
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    // A signal that arrives before any bytes are copied is retried, and a short read only advances
    // filled.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw std::runtime_error("no entropy for a random id");
    filled += static_cast<std::size_t>(got);
  }
  return bytes;
}

}  // namespace

std::string random_uuid_v4() {
  auto bytes = random_bytes(16);
  // The high nibble of byte 6 becomes 4 (the version) and the top two bits of byte 8 become 10
  // (the variant); the other 122 bits stay random.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // 32 digits plus hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 groups, 36
    // characters.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += fmt::format("{:02x}", bytes[i]);
  }
  return text;
}

std::string random_hex(std::size_t count) {
  std::string text;
  for (unsigned char b : random_bytes(count)) text += fmt::format("{:02x}", b);
  return text;
}

bool is_uuid_text(std::string_view text) {
  // Only length and character set are checked, not where the hyphens stand.
  if (text.size() != 36) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-')) return false;
  return true;
}

}  // namespace fq
