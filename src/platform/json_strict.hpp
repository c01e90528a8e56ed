#pragma once
// JSON read strictly: nesting deeper than kMaxJsonDepth is refused before any
// recursive copy, dump or comparison can run on the value, trailing characters
// are an error, and repeated keys are refused or reported (the plain parser
// silently keeps the last one).
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.hpp"

namespace fq {

inline constexpr std::size_t kMaxJsonDepth = 512;

struct JsonReadError {
  enum class Kind { Syntax, TooDeep, RepeatedKey };
  Kind kind;
  std::string message;
};

// A read text: the value, in which the last of repeated keys wins, and the
// JSON pointers ("/statements/0/sql") of the keys that appeared again in
// their object, in text order.
struct JsonDocument {
  Json value;
  std::vector<std::string> repeated_keys;
};

std::expected<JsonDocument, JsonReadError> read_json_document(std::string_view text);

// As read_json_document, refusing the first repeated key ("duplicate field `k`").
std::expected<Json, std::string> parse_strict_json(std::string_view text);

// The last token of a JSON pointer, unescaped ("a~1b" -> "a/b").
std::string json_pointer_last_token(std::string_view pointer);

}  // namespace fq
