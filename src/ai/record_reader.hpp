#pragma once
// A strict reader of JSON records by field name, shared by the AI commands'
// arguments and the models' structured replies: listed fields are required
// and typed, unknown keys are ignored. Faults are described the way a
// field-name reader says them ("missing field `x`", "invalid type: ...").
#include <expected>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/command.hpp"
#include "platform/json.hpp"

namespace fq::ai {

class RecordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

const Json& expect_record(const Json& value, std::string_view struct_name);
const Json& required_field(const Json& record, std::string_view name);
std::string expect_text(const Json& value);
bool expect_bool(const Json& value);
const Json& expect_list(const Json& value);

std::string text_field(const Json& record, std::string_view name);
// Absent or null: none.
std::optional<std::string> optional_text_field(const Json& record, std::string_view name);
std::vector<std::string> text_list_field(const Json& record, std::string_view name);
bool bool_field(const Json& record, std::string_view name);

// Parses JSON text, refusing an object that names one key twice.
std::expected<Json, std::string> parse_strict_json(std::string_view text);

// The first key named twice inside the value of the top-level member `member`
// of a JSON object text (the parsed arguments keep only one of them).
std::optional<std::string> duplicate_key_in_member(std::string_view json_text, std::string_view member);

// The "{" ... "}" span of a reply, from the first "{" to the last "}".
std::optional<std::string_view> json_span(std::string_view reply);

// The model's reply read as one record: the span parsed strictly and handed
// to `read`, which throws RecordError on a mismatch. Fails with the messages
// shown to the trader.
template <class T>
std::expected<T, std::string> read_structured_reply(std::string_view reply,
                                                    const std::function<T(const Json&)>& read);

std::string no_json_message(std::string_view reply);
std::string format_mismatch_message(std::string_view description, std::string_view reply);

template <class T>
std::expected<T, std::string> read_structured_reply(std::string_view reply,
                                                    const std::function<T(const Json&)>& read) {
  auto span = json_span(reply);
  if (!span) return std::unexpected(no_json_message(reply));
  auto parsed = parse_strict_json(*span);
  if (!parsed) return std::unexpected(format_mismatch_message(parsed.error(), reply));
  try {
    return read(*parsed);
  } catch (const RecordError& e) {
    return std::unexpected(format_mismatch_message(e.what(), reply));
  }
}

}  // namespace fq::ai
