#pragma once
// One statement of a batch as the page sends it, and its reader.
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.hpp"

namespace fq {

struct Statement {
  std::string sql;
  std::vector<Json> values;
};

// Reads the `statements` argument of `command` from the call's JSON text
// (`body`, when given, so that a repeated key is seen) or from `args`.
// Throws ArgError with the shell's argument error when it is unreadable.
std::vector<Statement> read_statements(std::string_view command, const Json& args,
                                       std::string_view body);

}  // namespace fq
