#include "platform/command.hpp"

#include <fmt/format.h>

namespace fq {

std::string missing_key_error(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string invalid_args_error(std::string_view key, std::string_view command,
                               std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string type_mismatch(const Json& value, std::string_view expected) {
  std::string found;
  switch (value.type()) {
    case Json::value_t::null: found = "null"; break;
    case Json::value_t::boolean: found = fmt::format("boolean `{}`", value.get<bool>()); break;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: found = fmt::format("integer `{}`", value.dump()); break;
    case Json::value_t::number_float: found = fmt::format("floating point `{}`", value.dump()); break;
    case Json::value_t::string: found = fmt::format("string {}", value.dump()); break;
    case Json::value_t::array: found = "sequence"; break;
    case Json::value_t::object: found = "map"; break;
    default: found = "value"; break;
  }
  return fmt::format("invalid type: {}, expected {}", found, expected);
}

std::string answer_text(const OrderedJson& value) {
  if (value.is_binary() && value.get_binary().has_subtype() &&
      value.get_binary().subtype() == kRawJsonSubtype) {
    const auto& bytes = value.get_binary();
    return std::string(bytes.begin(), bytes.end());
  }
  return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

const Json* Args::find(std::string_view key) const {
  if (!object_.is_object()) return nullptr;
  auto it = object_.find(key);
  return it == object_.end() ? nullptr : &*it;
}

std::string Args::strip_json_prefix(std::string_view message) {
  // nlohmann prefixes "[json.exception.type_error.302] "; keep the reason only.
  if (!message.empty() && message.front() == '[') {
    auto end = message.find("] ");
    if (end != std::string_view::npos) message.remove_prefix(end + 2);
  }
  return std::string(message);
}

void CommandTable::add(std::string name, CommandMode mode, CommandBody body, bool answers) {
  auto [it, inserted] =
      entries_.try_emplace(name, CommandEntry{name, mode, std::move(body), answers});
  if (!inserted) throw std::logic_error("command registered twice: " + name);
}

const CommandEntry* CommandTable::find(std::string_view name) const {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, entry] : entries_) out.push_back(name);
  return out;
}

}  // namespace fq
