#pragma once
// Direct access to a database file for checks outside the plug-in.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/json.hpp"
#include "platform/sql/connection.hpp"

namespace fq::testing {

std::unique_ptr<sql::Connection> open_file(const std::filesystem::path& file);
// The rows as JSON objects, as the plug-in's select answers them.
Json rows(sql::Connection& connection, const std::string& query,
          const std::vector<sql::Value>& values = {});
// The first column of the first row.
Json scalar(sql::Connection& connection, const std::string& query,
            const std::vector<sql::Value>& values = {});
void exec(sql::Connection& connection, const std::string& script);
std::string file_bytes(const std::filesystem::path& file);

}  // namespace fq::testing
