#pragma once
// Which database files SQL text may open besides its own (ATTACH, VACUUM
// INTO): a file path in SQL is outside input, so it must stay inside the
// folders the connection was given.
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace fq::sql {

// Accepts an in-memory or temporary database (":memory:", "") and a file
// inside one of `folders` once links and ".." are resolved; a relative name
// counts from the working directory, as SQLite opens it. URI file names are
// refused: their options choose the file system layer, the mode and more.
std::expected<void, std::string> check_database_file(std::string_view name,
                                                     std::span<const std::filesystem::path> folders);

// `text` as an SQL string literal ('it''s'), for an ATTACH file name, which
// must be written out so that it can be checked before the statement runs.
std::string sql_text_literal(std::string_view text);

}  // namespace fq::sql
