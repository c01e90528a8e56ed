#pragma once
// Durability tests cut a restore, an erase or a backup at a chosen step: in
// builds with test hooks, FERNQUILL_CRASH_AT=<step> ends the process there
// with SIGKILL. Tests of what other pages do meanwhile hold it there instead:
// FERNQUILL_HOLD_AT=<step> with FERNQUILL_HOLD_FILE=<path> makes the file and
// waits while it exists (two minutes at most). Every step is both.
#include <string_view>

namespace fq {

void crash_point(std::string_view step);

}  // namespace fq
