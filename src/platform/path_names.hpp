#pragma once
// Names and path texts from outside that reach the file system. The system
// calls end a name at a NUL byte, so a text holding one names another file
// than the one that was checked ("..\0" is ".." to openat); control
// characters and backslashes never occur in the names this program makes.
#include <cstddef>
#include <string_view>

namespace fq {

inline constexpr std::size_t kMaxNameBytes = 255;   // NAME_MAX
inline constexpr std::size_t kMaxPathBytes = 4095;  // PATH_MAX without its NUL

// One part of a path: not empty, not "." or "..", at most 255 bytes, and no
// "/", "\", NUL or other control character (bytes 0 to 31 and 127).
bool is_plain_name(std::string_view name);

// A whole path as the system calls will read it: not empty, at most 4095
// bytes, no NUL or other control character.
bool is_literal_path(std::string_view path);

}  // namespace fq
