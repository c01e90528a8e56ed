#pragma once
// Replaces this process with a fresh run of the same executable and arguments.
#include <string>
#include <vector>

namespace fq {

// Every descriptor except `keep` is closed by the exec. Returns only when the
// exec failed, with the reason.
std::string reexec_self(char** argv, const std::vector<int>& keep = {});

}  // namespace fq
