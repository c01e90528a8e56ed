#pragma once
// Durability tests cut a restore or a backup at a chosen step: in builds with
// test hooks, FERNQUILL_CRASH_AT=<step> ends the process there with SIGKILL.
#include <string_view>

namespace fq {

void crash_point(std::string_view step);

}  // namespace fq
