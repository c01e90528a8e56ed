#pragma once
// The clean-up of a restore: a removal is tried again only while its failure
// can pass by itself.
#include <filesystem>
#include <functional>
#include <system_error>

namespace fq {

// Busy or interrupted: the same call may succeed a moment later. Any other
// failure (a link on the way, no permission, ...) stays whatever is waited for.
bool removal_may_pass(const std::error_code& ec);

// Runs `remove` until it succeeds, finds nothing to remove or fails in a way
// that lasts; a failure that may pass is tried again after `pause`, 21 tries
// in all. The last failure is dropped: clean-up never changes an answer.
void remove_with_retries(const std::function<std::error_code()>& remove,
                         const std::function<void()>& pause = {});

// One file; one that is missing counts as removed.
void remove_file_with_retries(const std::filesystem::path& file);

}  // namespace fq
