#pragma once
// How the process's allocator treats memory it has freed.
namespace fq {

// Keeps freed memory for the next requests instead of giving it back to the
// system after each one. By default the allocator trims its heap whenever
// 128 KiB lie free at its top, which every command answer of some size
// reaches, so each request paid again for fresh pages and the page-table
// flushes of the trim; in a virtual machine that cost more than the work.
// Up to 64 MiB stay; blocks of 32 MiB and more are still mapped apart and
// returned when freed.
void keep_freed_memory_for_reuse();

}  // namespace fq
