#pragma once
// Random identifiers from the operating system's entropy source.
#include <cstddef>
#include <string>
#include <string_view>

namespace fq {

// A version-4 UUID, hyphenated and lower case (36 characters).
std::string random_uuid_v4();

// `bytes` random bytes as lower-case hexadecimal (twice as many characters).
std::string random_hex(std::size_t bytes);
// Text of that shape: 36 characters of lower-case hexadecimal digits and "-".
bool is_uuid_text(std::string_view text);

}  // namespace fq
