/*
 * Validates, normalizes, reads and writes account ids kept in small files such as a folder's
 * .account marker. Reading accepts a file only if its first 4096 bytes are valid UTF-8 and, once
 * trimmed of white space and lowercased, form a 36-character id. Writing lowercases too, so ids on
 * disk compare equal as text.
 */
#include "account_data/account_id.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

#include "platform/new_file.hpp"

namespace fq {

namespace {

bool valid_utf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t extra;
    // The lead byte gives the count of continuation bytes, and each of those must have the top
    // bits 10; text that ends inside a sequence fails.
    if (c < 0x80) extra = 0;
    else if ((c >> 5) == 0x6) extra = 1;
    else if ((c >> 4) == 0xe) extra = 2;
    else if ((c >> 3) == 0x1e) extra = 3;
    else return false;
    if (i + extra >= text.size() && extra > 0) return false;
    for (size_t k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace

bool is_account_id(std::string_view text) {
  // Only length and character set are checked: 36 characters, each a hex digit or '-'.
  return text.size() == 36 && std::all_of(text.begin(), text.end(), [](unsigned char c) {
           return std::isxdigit(c) || c == '-';
         });
}

std::optional<std::string> normalize_account_id(std::string_view text) {
  auto space = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (!is_account_id(lowered)) return std::nullopt;
  return lowered;
}

std::optional<std::string> read_account_id_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  // An id file is tiny; anything much larger is not an id.
  std::string text(4096, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A short file sets only eof and fail, not bad; gcount then trims the buffer to what was read,
  // and a file longer than 4096 bytes is cut there.
  if (in.bad()) return std::nullopt;
  text.resize(static_cast<size_t>(in.gcount()));
  if (!valid_utf8(text)) return std::nullopt;
  return normalize_account_id(text);
}

std::optional<std::string> read_account_marker(const std::filesystem::path& folder) {
  return read_account_id_file(folder / ".account");
}

std::expected<void, std::string> write_account_id_file(const std::filesystem::path& file, std::string_view id) {
  std::string lowered(id);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // In one step: a marker cut short by a kill would read as no owner.
  return replace_file(file, lowered);
}

}  // namespace fq
