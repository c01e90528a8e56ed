#pragma once
// Writes result rows straight into the answer's JSON text, so a large result
// never exists as a tree of JSON values.
#include <string>
#include <string_view>
#include <vector>

#include "platform/sql/connection.hpp"
#include "platform/text_buffer.hpp"

namespace fq::sql {

// Appends `text` as a JSON string; bytes that are not valid UTF-8 become U+FFFD.
void append_json_string(TextBuffer& out, std::string_view text);

// Collects rows as an array of objects keyed by column name: INTEGER as whole
// numbers, REAL as their shortest round-trip form (non-finite as null), TEXT
// as strings, NULL as null and BLOB as an array of byte values.
class JsonRowsWriter {
 public:
  JsonRowsWriter();
  void add(const Row& row);
  // The finished array text.
  std::string finish() &&;

 private:
  TextBuffer out_;
  std::vector<std::string> keys_;  // each column's name, already quoted, with ':'
  bool first_ = true;
};

}  // namespace fq::sql
