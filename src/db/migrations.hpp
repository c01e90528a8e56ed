#pragma once
// The journal's schema: its seven forward migrations, compiled in from the
// scripts in migrations/.
#include <string_view>
#include <vector>

#include "platform/sql/migrator.hpp"

namespace fq {

// The journal's connection string; its file lives in the data folder.
inline constexpr std::string_view kJournalDb = "sqlite:fernquill.db";

// Built fresh on every call, versions 1 to 7 in order.
std::vector<sql::Migration> database_migrations();

}  // namespace fq
