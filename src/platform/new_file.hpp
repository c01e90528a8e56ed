#pragma once
// Creating a file only when nothing exists at its path, so that an existing
// file (or a link planted there) is never overwritten or followed.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace fq {

enum class NewFile { Written, Taken };

// Writes `contents` into a new file at `path`. Taken: something already
// exists there. Failure: the operating system's error text.
std::expected<NewFile, std::string> write_new_file(const std::filesystem::path& path,
                                                   std::string_view contents);

}  // namespace fq
