#pragma once
// Replaces this process with a fresh run of the same executable and arguments.
#include <string>

namespace fq {

// Returns only when the exec failed, with the reason.
std::string reexec_self(char** argv);

}  // namespace fq
