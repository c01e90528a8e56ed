#pragma once
// File copies that say which side failed: reading the source, or writing the
// copy (a full disk reads as "No space left on device", not as the generic
// I/O error the standard library reports for a short write).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <system_error>

namespace fq {

struct CopyFailure {
  enum class Side { Read, Write } side;
  std::error_code error;
};

// No space, or no quota left, on the disk written to.
bool is_disk_full(const std::error_code& error);

// Copies the bytes and permission bits of a regular file to `to`, replacing
// a file there. Answers the bytes copied; on failure the partial copy is
// removed.
std::expected<std::uint64_t, CopyFailure> copy_file_contents(const std::filesystem::path& from,
                                                             const std::filesystem::path& to);

// A second name for the file at `to` where both lie on one disk, else a copy
// as copy_file_contents makes it; answers the file's size.
std::expected<std::uint64_t, CopyFailure> link_or_copy_file(const std::filesystem::path& from,
                                                            const std::filesystem::path& to);

}  // namespace fq
