/*
 * Reads the statements argument of a batch command from parsed simdjson values into Statement
 * views. read_statements checks that the argument is an array and refuses any element object that
 * repeats a key. It then reads each element with read_one, which takes either [sql] or [sql,
 * values], or an object with sql and optional values. Every ArgError raised on the way is wrapped
 * once with the command and key.
 */
#include "db/statement.hpp"

#include <fmt/format.h>

#include "platform/command.hpp"
#include "platform/utf8_text.hpp"

namespace fq {

namespace {

constexpr std::string_view kKey = "statements";
constexpr std::string_view kShape = "struct Statement";

std::string mismatch(simdjson::dom::element value, std::string_view expected) {
  return type_mismatch(to_json(value), expected);
}

// The first key repeated inside an element of `statements`, in text order.
std::optional<std::string_view> repeated_statement_key(simdjson::dom::array list) {
  // Elements that are not objects are skipped here and refused later by read_one.
  // {"sql":"a","sql":"b"} answers "sql".
  std::vector<std::string_view> keys;
  for (auto item : list) {
    if (!item.is_object()) continue;
    keys.clear();
    for (auto field : simdjson::dom::object(item)) {
      for (auto seen : keys)
        if (seen == field.key) return field.key;
      keys.push_back(field.key);
    }
  }
  return std::nullopt;
}

Statement read_one(simdjson::dom::element value) {
  if (value.is_array()) {
    const simdjson::dom::array parts(value);
    const std::size_t size = parts.size();
    // ["SELECT 1"] gives a statement with no values; ["x", [1], 3] has size 3 and is refused.
    if (size == 0 || size > 2)
      throw ArgError(fmt::format("invalid length {}, expected {} with 2 elements", size, kShape));
    Statement statement;
    // Size is 1 or 2 here, so index 0, and index 1 when size is 2, exist.
    const auto sql = parts.at(0).value_unsafe();
    if (!sql.is_string()) throw ArgError(mismatch(sql, "a string"));
    statement.sql = sql.get_string().value_unsafe();
    if (size == 2) {
      const auto values = parts.at(1).value_unsafe();
      if (!values.is_array()) throw ArgError(mismatch(values, "a sequence"));
      statement.values = simdjson::dom::array(values);
    }
    return statement;
  }
  if (!value.is_object()) throw ArgError(mismatch(value, kShape));
  const simdjson::dom::object fields(value);
  const auto sql = last_member(fields, "sql");
  if (!sql) throw ArgError("missing field `sql`");
  if (!sql->is_string()) throw ArgError(mismatch(*sql, "a string"));
  // values stays nullopt without a values key. Keys other than sql and values are ignored.
  Statement statement{sql->get_string().value_unsafe(), std::nullopt};
  if (const auto values = last_member(fields, "values")) {
    if (!values->is_array()) throw ArgError(mismatch(*values, "a sequence"));
    statement.values = simdjson::dom::array(*values);
  }
  return statement;
}

}  // namespace

std::vector<Statement> read_statements(std::string_view command, simdjson::dom::element args) {
  // Arguments that are not an object are reported as a missing key, just like an object without
  // statements.
  const auto list = args.is_object() ? last_member(simdjson::dom::object(args), kKey) : std::nullopt;
  if (!list) throw ArgError(missing_key_error(command, kKey));
  try {
    if (!list->is_array()) throw ArgError(mismatch(*list, "a sequence"));
    const simdjson::dom::array items(*list);
    if (auto key = repeated_statement_key(items)) throw ArgError(fmt::format("duplicate field `{}`", shorten_text(*key)));
    std::vector<Statement> out;
    out.reserve(items.size());
    for (auto item : items) out.push_back(read_one(item));
    return out;
  } catch (const ArgError& e) {
    throw ArgError(invalid_args_error(kKey, command, e.what()));
  }
}

}  // namespace fq
