#pragma once
// Account ids in marker files: "account-owner", "account-switch" and a
// backup's ".account". A damaged or foreign marker reads as no id; reading never fails.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace fq {

// Trimmed and lower-cased: 36 bytes of hexadecimal digits and "-" (dashes anywhere).
std::optional<std::string> normalize_account_id(std::string_view text);
// The same rule on the text as it stands (ids from a session).
bool is_account_id(std::string_view text);

std::optional<std::string> read_account_id_file(const std::filesystem::path& file);
std::optional<std::string> read_account_marker(const std::filesystem::path& folder);

// The id in lower case, 36 characters, no line end; creates or replaces the
// file in one step (a kill leaves the old marker or the new one).
std::expected<void, std::string> write_account_id_file(const std::filesystem::path& file, std::string_view id);

}  // namespace fq
