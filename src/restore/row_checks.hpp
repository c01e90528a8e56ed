#pragma once
// A table's row constraints as SQL text, for a scan that finds the rows of a
// copy that the table would refuse. SQLite's whole-record copy between two
// tables of the same definition trusts the source and checks nothing.
#include <string>
#include <string_view>
#include <vector>

namespace fq {

// The expressions of every CHECK constraint in a CREATE TABLE statement, in
// order, without their outer parentheses.
std::vector<std::string> check_clauses(std::string_view create_sql);

struct RowConstraints {
  std::vector<std::string> columns;   // every column, in order
  std::vector<std::string> not_null;  // those of them that refuse NULL
  std::vector<std::string> checks;    // CHECK expressions
};

// "SELECT 1 FROM {source} WHERE … LIMIT 1": a row when some row breaks a
// constraint. Every column is read, so a record that does not decode fails
// the query. `source` is already quoted.
std::string violation_scan_sql(std::string_view source, const RowConstraints& constraints);

}  // namespace fq
