/*
 * Raises the allocator's trim and mmap thresholds through mallopt.
 */
#include "platform/allocator.hpp"

#include <malloc.h>

namespace fq {

void keep_freed_memory_for_reuse() {
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
}

}  // namespace fq
