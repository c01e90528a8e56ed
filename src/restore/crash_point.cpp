#include "restore/crash_point.hpp"

#include <csignal>
#include <cstdlib>

namespace fq {

void crash_point([[maybe_unused]] std::string_view step) {
#ifdef FQ_TEST_HOOKS
  const char* wanted = std::getenv("FERNQUILL_CRASH_AT");
  if (wanted != nullptr && step == wanted) std::raise(SIGKILL);
#endif
}

}  // namespace fq
