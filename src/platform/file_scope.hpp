#pragma once
// The file-serving scheme's check: a requested path is served only when it
// names a regular file inside the allowed folder once every link is resolved.
#include <expected>
#include <optional>
#include <filesystem>
#include <string>
#include <string_view>

namespace fq {

// Percent-decodes once. Malformed escapes and NUL bytes give nullopt.
std::optional<std::string> percent_decode(std::string_view text);

// The canonical file for `requested` (already decoded, absolute) when it lies
// at any depth below `root`; an error text otherwise.
std::expected<std::filesystem::path, std::string> resolve_in_scope(
    const std::filesystem::path& root, const std::filesystem::path& requested);

// Content type of a servable image file by its extension; empty for others.
std::string_view image_content_type(const std::filesystem::path& path);

}  // namespace fq
