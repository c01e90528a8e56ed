#pragma once
// Random identifiers from the operating system's entropy source.
#include <string>

namespace fq {

// A version-4 UUID, hyphenated and lower case (36 characters).
std::string random_uuid_v4();

}  // namespace fq
