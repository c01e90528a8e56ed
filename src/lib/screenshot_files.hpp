#pragma once
// Screenshot image files: the native side alone writes and deletes them, in
// year and month folders below "screenshots" in the application data folder.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/command.hpp"

namespace fq {

class PathResolver;

// A stored relative path with inner "." parts and doubled "/" collapsed; none
// when it is empty, overlong, absolute, starts with a "." part, or holds a
// part that is not a plain name (".." or one with a NUL, a control character
// or a backslash).
std::optional<std::filesystem::path> clean_screenshot_path(std::string_view relative);

// The file of a stored relative path, or "invalid screenshot path: {}".
std::expected<std::filesystem::path, std::string> screenshot_path(const PathResolver& paths,
                                                                  std::string_view relative);

// Removes one file below `screenshots` without following links on the way and
// never a folder. Answers 0 (also when it was missing) or the errno (EINVAL
// for a part that is not a plain name).
int remove_screenshot_file(const std::filesystem::path& screenshots, const std::filesystem::path& clean_relative);

// Checks of a save, in order; each answers the message of its refusal.
std::expected<std::string, std::string> declared_image_type(const std::optional<std::string>& x_ext);
std::expected<std::string, std::string> content_extension(std::string_view bytes);
std::expected<std::string, std::string> month_folder(const std::optional<std::string>& x_month);

// "{description} (os error {n})".
std::string os_error_text(int error);

void register_screenshot_commands(CommandTable& table);

}  // namespace fq
