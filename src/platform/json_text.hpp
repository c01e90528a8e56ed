#pragma once
// A JSON text read in place, for the commands that bind a request's values
// straight from it (a batch of thousands of statements): no tree of JSON
// values is built, and texts are views into the parser's buffers, valid
// while the JsonText lives. The same limits and numbers as the shared strict
// reader (json_strict.hpp).
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <simdjson.h>

#include "platform/json.hpp"
#include "platform/json_strict.hpp"

namespace fq {

class JsonText {
 public:
  static std::expected<JsonText, JsonReadError> read(std::string_view text);
  JsonText(JsonText&&) noexcept = default;
  JsonText& operator=(JsonText&&) noexcept = default;
  ~JsonText();

  simdjson::dom::element root() const { return root_; }

 private:
  JsonText() = default;
  std::unique_ptr<simdjson::dom::parser> parser_;
  simdjson::dom::element root_;
};

// An element as the shared reader's value (for messages about it).
Json to_json(simdjson::dom::element element);

// The last of an object's members named `key`, as the shared reader keeps it.
std::optional<simdjson::dom::element> last_member(simdjson::dom::object object, std::string_view key);

}  // namespace fq
