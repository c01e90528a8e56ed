/*
 * Helpers for command dispatch: error texts in a fixed format, reading a call's JSON body into its
 * arguments, and turning a result into answer text. A result built by raw_json passes through as
 * its own text without being serialised again, and every other result is dumped. CommandTable maps
 * unique names to entries and throws on misuse.
 */
#include "platform/command.hpp"

#include <fmt/format.h>

#include "platform/utf8_text.hpp"

namespace fq {

std::string missing_key_error(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string invalid_args_error(std::string_view key, std::string_view command,
                               std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

// Names a value's kind for type errors. Numbers keep their dumped text, e.g. 3 gives integer `3`;
// strings go through shorten_text and are quoted as JSON; arrays and objects are named only by
// kind.
std::string describe_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.dump());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
    case Json::value_t::string:
      return fmt::format("string {}", Json(shorten_text(value.get_ref<const std::string&>())).dump());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

std::string type_mismatch(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_value(value), expected);
}

std::expected<void, JsonReadError> read_json_arguments(CommandCall& call) {
  // Arguments are reset first, so an empty body yields an empty object and no repeated keys.
  call.args = Json::object();
  call.repeated_keys.clear();
  if (call.body.empty()) return {};
  auto document = read_json_document(call.body);
  if (!document) return std::unexpected(std::move(document.error()));
  // A document that is not an object leaves args empty, while its repeated keys are still
  // recorded.
  if (document->value.is_object()) call.args = std::move(document->value);
  call.repeated_keys = std::move(document->repeated_keys);
  return {};
}

namespace {

// A raw result is [marker, text]: a binary value never comes from JSON text,
// so no other result can look like one.
bool is_raw_json(const OrderedJson& value) {
  if (!value.is_array() || value.size() != 2 || !value[1].is_string()) return false;
  const auto& marker = value[0];
  return marker.is_binary() && marker.get_binary().has_subtype() &&
         marker.get_binary().subtype() == kRawJsonSubtype;
}

std::string serialised(const OrderedJson& value) {
  // Invalid UTF-8 in strings is replaced instead of making dump throw.
  return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

}  // namespace

// A binary marker with this subtype cannot come from parsed JSON text, so answer_text can tell
// this pair apart from any other result.
OrderedJson raw_json(std::string text) {
  OrderedJson raw = OrderedJson::array();
  raw.push_back(OrderedJson::binary({}, kRawJsonSubtype));
  raw.push_back(OrderedJson(std::move(text)));
  return raw;
}

std::string command_arguments_error(const JsonReadError& error) {
  if (error.kind == JsonReadError::Kind::TooDeep)
    return fmt::format("The command's arguments are nested deeper than {} levels.", kMaxJsonDepth);
  return "The command's arguments are not JSON";
}

std::string answer_text(const OrderedJson& value) {
  if (is_raw_json(value)) return value[1].get<std::string>();
  return serialised(value);
}

std::string answer_text(OrderedJson&& value) {
  // Moves the text out of the value instead of copying it.
  if (is_raw_json(value)) return std::move(value[1].get_ref<std::string&>());
  return serialised(value);
}

const Json* Args::find(std::string_view key) const {
  // Arguments that are not an object behave as having no keys.
  if (!object_.is_object()) return nullptr;
  auto it = object_.find(key);
  return it == object_.end() ? nullptr : &*it;
}

std::string Args::strip_json_prefix(std::string_view message) {
  // nlohmann prefixes "[json.exception.type_error.302] "; keep the reason only.
  if (!message.empty() && message.front() == '[') {
    // E.g. "[json.exception.type_error.302] type must be string" becomes "type must be string"; a
    // message that starts with '[' but has no "] " is kept whole.
    auto end = message.find("] ");
    if (end != std::string_view::npos) message.remove_prefix(end + 2);
  }
  return std::string(message);
}

void CommandTable::add(std::string name, CommandMode mode, CommandBody body, bool answers) {
  auto [it, inserted] =
      entries_.try_emplace(name, CommandEntry{name, mode, std::move(body), answers});
  // A duplicate name throws rather than replacing the first entry.
  if (!inserted) throw std::logic_error("command registered twice: " + name);
}

void CommandTable::reads_json_text(std::string_view name) {
  auto it = entries_.find(name);
  // Must follow add for that name, because an unknown name throws.
  if (it == entries_.end()) throw std::logic_error("no such command: " + std::string(name));
  it->second.reads_json_text = true;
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
