/*
 * Opens database files directly and reads them back as JSON; every failure becomes a runtime_error
 * carrying the library's error text. rows streams each row into a JsonRowsWriter and parses the
 * bytes it produces. scalar takes its value from that result, exec runs a script, and file_bytes
 * reads a whole file raw.
 */
#include "support/sql_files.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/sql/json_rows.hpp"

namespace fq::testing {

std::unique_ptr<sql::Connection> open_file(const std::filesystem::path& file) {
  auto connection = sql::Connection::open({file});
  if (!connection) throw std::runtime_error(connection.error());
  return std::move(*connection);
}

Json rows(sql::Connection& connection, const std::string& query, const std::vector<sql::Value>& values) {
  sql::JsonRowsWriter writer;
  auto done = connection.query(query, values, [&](const sql::Row& row) { writer.add(row); });
  if (!done) throw std::runtime_error(done.error());
  // finish is called on an rvalue, so the writer must not be used after this line.
  auto bytes = std::move(writer).finish();
  return Json::parse(bytes.begin(), bytes.end());
}

Json scalar(sql::Connection& connection, const std::string& query, const std::vector<sql::Value>& values) {
  auto all = rows(connection, query, values);
  // A query with no rows gives JSON null, not an error.
  if (all.empty()) return nullptr;
  // Returns the value of the first member of the first row's object.
  return all[0].begin().value();
}

void exec(sql::Connection& connection, const std::string& script) {
  auto done = connection.execute_script(script);
  if (!done) throw std::runtime_error(done.error());
}

std::string file_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  // An unreadable or missing file gives an empty string rather than throwing.
  out << in.rdbuf();
  return out.str();
}

}  // namespace fq::testing
