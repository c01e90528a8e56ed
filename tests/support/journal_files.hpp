#pragma once
// Journal files at a chosen schema version, made with the real migrations.
#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/sql/connection.hpp"

namespace fq::testing {

// Creates `file` and applies migrations 1 to `version`; the connection stays open.
std::unique_ptr<sql::Connection> make_journal_file(const std::filesystem::path& file, std::int64_t version);

}  // namespace fq::testing
