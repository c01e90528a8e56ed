#include "db/statement.hpp"

#include <fmt/format.h>
#include <optional>
#include <set>

#include "platform/command.hpp"

namespace fq {

namespace {

constexpr std::string_view kKey = "statements";
constexpr std::string_view kShape = "struct Statement";

// The first key repeated inside an element of the top-level `statements`
// array. The parsed value keeps only the last of repeated keys, so they are
// looked for in the text itself.
std::optional<std::string> repeated_statement_key(std::string_view body) {
  struct Frame {
    bool object;
    std::string key;  // under which key of the parent object it sits
    std::set<std::string> keys;
  };
  std::vector<Frame> stack;
  std::string last_key;
  std::optional<std::string> repeated;
  auto in_statement = [&] {
    return stack.size() == 3 && stack[0].object && !stack[1].object && stack[1].key == kKey &&
           stack[2].object;
  };
  Json::parser_callback_t watch = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start:
        stack.push_back({event == Json::parse_event_t::object_start,
                         !stack.empty() && stack.back().object ? last_key : std::string(), {}});
        break;
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        if (!stack.empty()) stack.pop_back();
        break;
      case Json::parse_event_t::key:
        last_key = parsed.get<std::string>();
        if (in_statement() && !repeated && !stack.back().keys.insert(last_key).second)
          repeated = last_key;
        break;
      case Json::parse_event_t::value: break;
    }
    return true;
  };
  auto parsed = Json::parse(body.begin(), body.end(), watch, false);
  if (parsed.is_discarded()) return std::nullopt;
  return repeated;
}

Statement read_one(const Json& value) {
  if (value.is_array()) {
    if (value.empty() || value.size() > 2)
      throw ArgError(fmt::format("invalid length {}, expected {} with 2 elements", value.size(), kShape));
    Statement statement;
    if (!value[0].is_string()) throw ArgError(type_mismatch(value[0], "a string"));
    statement.sql = value[0].get<std::string>();
    if (value.size() == 2) {
      if (!value[1].is_array()) throw ArgError(type_mismatch(value[1], "a sequence"));
      statement.values = value[1].get<std::vector<Json>>();
    }
    return statement;
  }
  if (!value.is_object()) throw ArgError(type_mismatch(value, kShape));
  auto sql = value.find("sql");
  if (sql == value.end()) throw ArgError("missing field `sql`");
  if (!sql->is_string()) throw ArgError(type_mismatch(*sql, "a string"));
  Statement statement{sql->get<std::string>(), {}};
  if (auto values = value.find("values"); values != value.end()) {
    if (!values->is_array()) throw ArgError(type_mismatch(*values, "a sequence"));
    statement.values = values->get<std::vector<Json>>();
  }
  return statement;
}

}  // namespace

std::vector<Statement> read_statements(std::string_view command, const Json& args,
                                       std::string_view body) {
  if (!args.is_object() || !args.contains(kKey)) throw ArgError(missing_key_error(command, kKey));
  const Json& list = args[std::string(kKey)];
  try {
    if (!list.is_array()) throw ArgError(type_mismatch(list, "a sequence"));
    if (!body.empty()) {
      if (auto key = repeated_statement_key(body))
        throw ArgError(fmt::format("duplicate field `{}`", *key));
    }
    std::vector<Statement> out;
    out.reserve(list.size());
    for (const auto& item : list) out.push_back(read_one(item));
    return out;
  } catch (const ArgError& e) {
    throw ArgError(invalid_args_error(kKey, command, e.what()));
  }
}

}  // namespace fq
