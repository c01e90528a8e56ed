#pragma once
// Random identifiers from the operating system's entropy source.
#include <cstddef>
#include <string>

namespace fq {

// A version-4 UUID, hyphenated and lower case (36 characters).
std::string random_uuid_v4();

// `bytes` random bytes as lower-case hexadecimal (twice as many characters).
std::string random_hex(std::size_t bytes);

}  // namespace fq
