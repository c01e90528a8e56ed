#pragma once
// A trading journal is private: what the program creates is for its user
// only (folders 0700, files 0600). Files handed over to the user, such as
// exports into Downloads, follow the umask the program was started with.
#include <expected>
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace fq {

// Sets the process umask to 077, remembering the one it replaces.
void make_created_files_private();

// The umask the program was started with (the current one when it was never changed).
mode_t user_umask();

// Narrows an existing folder to 0700 (one made by an older version may be
// open to others); a missing folder is left missing.
std::expected<void, std::string> make_folder_private(const std::filesystem::path& folder);

// Creates `folder` and its missing parents as ordinary folders of the user
// (0777 under the user's umask); existing ones are left as they are.
std::expected<void, std::string> create_user_folders(const std::filesystem::path& folder);

}  // namespace fq
