#pragma once
// One statement of a batch as the page sends it, and its reader.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.hpp"

namespace fq {

// Views into the call's arguments, which outlive the batch.
struct Statement {
  std::string_view sql;
  std::span<const Json> values;
};

// Reads the `statements` argument of `command` from `args`; `repeated_keys`
// are the JSON pointers of the keys the call's text repeats (a statement
// with a repeated key is unreadable). Throws ArgError with the shell's
// argument error when it is unreadable.
std::vector<Statement> read_statements(std::string_view command, const Json& args,
                                       std::span<const std::string> repeated_keys);

}  // namespace fq
