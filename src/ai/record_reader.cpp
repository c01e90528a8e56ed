/*
 * Reads JSON values as typed records and parses JSON text strictly. Each expect_ and _field helper
 * checks one value's type or presence. On failure it throws RecordError with messages such as
 * "missing field `x`" or "invalid type: ..., expected a string". A reader callback can therefore
 * chain them, and read_structured_reply turns the first failure into a message. parse_strict_json
 * and duplicate_key_in_member both use the JSON library's parse callback with a stack holding one
 * set of seen keys per open object.
 */
#include "ai/record_reader.hpp"

#include <fmt/format.h>
#include <set>

#include "ai/provider_messages.hpp"

namespace fq::ai {

namespace {
[[noreturn]] void mismatch(const Json& value, std::string_view expected) {
  // describe_value words the value actually found, for the first half of the message.
  throw RecordError(fmt::format("invalid type: {}, expected {}", describe_value(value), expected));
}
}  // namespace

const Json& expect_record(const Json& value, std::string_view struct_name) {
  if (!value.is_object()) mismatch(value, fmt::format("struct {}", struct_name));
  return value;
}

const Json& required_field(const Json& record, std::string_view name) {
  auto it = record.find(name);
  if (it == record.end()) throw RecordError(fmt::format("missing field `{}`", name));
  return *it;
}

std::string expect_text(const Json& value) {
  if (!value.is_string()) mismatch(value, "a string");
  return value.get<std::string>();
}

bool expect_bool(const Json& value) {
  if (!value.is_boolean()) mismatch(value, "a boolean");
  return value.get<bool>();
}

const Json& expect_list(const Json& value) {
  if (!value.is_array()) mismatch(value, "a sequence");
  return value;
}

std::string text_field(const Json& record, std::string_view name) {
  return expect_text(required_field(record, name));
}

std::optional<std::string> optional_text_field(const Json& record, std::string_view name) {
  auto it = record.find(name);
  // A null counts as absent, so the field may be omitted or sent as null; any other non-string
  // still throws.
  if (it == record.end() || it->is_null()) return std::nullopt;
  return expect_text(*it);
}

std::vector<std::string> text_list_field(const Json& record, std::string_view name) {
  std::vector<std::string> out;
  // The whole list fails on the first non-string item.
  for (const Json& item : expect_list(required_field(record, name))) out.push_back(expect_text(item));
  return out;
}

bool bool_field(const Json& record, std::string_view name) {
  return expect_bool(required_field(record, name));
}

namespace {
struct DuplicateKey {
  std::string key;
};
}  // namespace

std::expected<Json, std::string> parse_strict_json(std::string_view text) {
  std::vector<std::set<std::string>> open_objects;
  // One set per object being parsed, pushed at its start and popped at its end, so the same key
  // may appear in sibling or nested objects.
  auto watch = [&open_objects](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start: open_objects.emplace_back(); break;
      case Json::parse_event_t::object_end: open_objects.pop_back(); break;
      case Json::parse_event_t::key:
        if (!open_objects.back().insert(parsed.get<std::string>()).second)
          throw DuplicateKey{parsed.get<std::string>()};
        break;
      default: break;
    }
    // Returning true keeps every value in the result.
    return true;
  };
  try {
    return Json::parse(text.begin(), text.end(), watch);
  } catch (const DuplicateKey& duplicate) {
    return std::unexpected(fmt::format("duplicate field `{}`", duplicate.key));
  } catch (const Json::parse_error& e) {
    std::string message = e.what();
    // Strips the library's bracketed exception id, leaving only the readable part of the message.
    if (auto end = message.find("] "); message.starts_with("[json.exception") && end != std::string::npos)
      message.erase(0, end + 2);
    return std::unexpected(message);
  }
}

std::optional<std::string> duplicate_key_in_member(std::string_view json_text, std::string_view member) {
  std::vector<std::set<std::string>> open_objects;
  std::string current_member;
  std::optional<std::string> found;
  auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) open_objects.emplace_back();
    else if (event == Json::parse_event_t::object_end) open_objects.pop_back();
    else if (event == Json::parse_event_t::key) {
      std::string key = parsed.get<std::string>();
      // A key at depth 1 is a top-level member name, and it decides which member the later nested
      // keys belong to.
      if (open_objects.size() == 1) current_member = std::move(key);
      else if (current_member == member && !found && !open_objects.back().insert(key).second) found = std::move(key);
    }
    return true;
  };
  try {
    (void)Json::parse(json_text.begin(), json_text.end(), watch);
  } catch (const Json::exception&) {
    // Malformed text reports no duplicate rather than an error.
    return std::nullopt;
  }
  return found;
}

std::optional<std::string_view> json_span(std::string_view reply) {
  auto first = reply.find('{');
  auto last = reply.rfind('}');
  // For "Sure: {\"a\":1} done" the span is {"a":1}. A reply with no braces, or with a "}" only
  // before the first "{", has none.
  if (first == std::string_view::npos || last == std::string_view::npos || last < first)
    return std::nullopt;
  return reply.substr(first, last - first + 1);
}

std::string no_json_message(std::string_view reply) {
  return fmt::format("The model did not reply with JSON: {}", shorten_text(reply));
}

std::string format_mismatch_message(std::string_view description, std::string_view reply) {
  return fmt::format("The model's reply did not match the expected format ({}): {}", description,
                     shorten_text(reply));
}

}  // namespace fq::ai
