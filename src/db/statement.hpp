#pragma once
// One statement of a batch as the page sends it, and its reader.
#include <optional>
#include <string_view>
#include <vector>

#include "platform/json_text.hpp"

namespace fq {

// Views into the call's JSON text (a JsonText), which outlives the batch.
struct Statement {
  std::string_view sql;
  std::optional<simdjson::dom::array> values;  // none: no values
};

// Reads the `statements` argument of `command` from the call's arguments
// object. Throws ArgError with the shell's argument error when it is
// unreadable (a statement with a repeated key included).
std::vector<Statement> read_statements(std::string_view command, simdjson::dom::element args);

}  // namespace fq
