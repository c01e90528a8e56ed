#include "db/statement.hpp"

#include <fmt/format.h>
#include <optional>

#include "platform/command.hpp"
#include "platform/json_strict.hpp"

namespace fq {

namespace {

constexpr std::string_view kKey = "statements";
constexpr std::string_view kShape = "struct Statement";

// The first key repeated directly inside an element of `statements`
// ("/statements/3/sql").
std::optional<std::string> repeated_statement_key(std::span<const std::string> repeated_keys) {
  const std::string prefix = fmt::format("/{}/", kKey);
  for (const auto& pointer : repeated_keys) {
    if (!pointer.starts_with(prefix)) continue;
    std::string_view rest = std::string_view(pointer).substr(prefix.size());
    const auto slash = rest.find('/');
    if (slash == 0 || slash == std::string_view::npos) continue;
    if (rest.substr(0, slash).find_first_not_of("0123456789") != std::string_view::npos) continue;
    if (rest.find('/', slash + 1) != std::string_view::npos) continue;
    return json_pointer_last_token(pointer);
  }
  return std::nullopt;
}

Statement read_one(const Json& value) {
  if (value.is_array()) {
    if (value.empty() || value.size() > 2)
      throw ArgError(fmt::format("invalid length {}, expected {} with 2 elements", value.size(), kShape));
    Statement statement;
    if (!value[0].is_string()) throw ArgError(type_mismatch(value[0], "a string"));
    statement.sql = value[0].get_ref<const std::string&>();
    if (value.size() == 2) {
      if (!value[1].is_array()) throw ArgError(type_mismatch(value[1], "a sequence"));
      statement.values = value[1].get_ref<const Json::array_t&>();
    }
    return statement;
  }
  if (!value.is_object()) throw ArgError(type_mismatch(value, kShape));
  auto sql = value.find("sql");
  if (sql == value.end()) throw ArgError("missing field `sql`");
  if (!sql->is_string()) throw ArgError(type_mismatch(*sql, "a string"));
  Statement statement{sql->get_ref<const std::string&>(), {}};
  if (auto values = value.find("values"); values != value.end()) {
    if (!values->is_array()) throw ArgError(type_mismatch(*values, "a sequence"));
    statement.values = values->get_ref<const Json::array_t&>();
  }
  return statement;
}

}  // namespace

std::vector<Statement> read_statements(std::string_view command, const Json& args,
                                       std::span<const std::string> repeated_keys) {
  if (!args.is_object() || !args.contains(kKey)) throw ArgError(missing_key_error(command, kKey));
  const Json& list = *args.find(kKey);
  try {
    if (!list.is_array()) throw ArgError(type_mismatch(list, "a sequence"));
    if (auto key = repeated_statement_key(repeated_keys))
      throw ArgError(fmt::format("duplicate field `{}`", *key));
    std::vector<Statement> out;
    out.reserve(list.size());
    for (const auto& item : list) out.push_back(read_one(item));
    return out;
  } catch (const ArgError& e) {
    throw ArgError(invalid_args_error(kKey, command, e.what()));
  }
}

}  // namespace fq
