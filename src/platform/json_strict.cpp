#include "platform/json_strict.hpp"

#include "platform/json_text.hpp"
#include "platform/utf8_text.hpp"

#include <fmt/format.h>
#include <simdjson.h>

#include <optional>
#include <utility>

namespace fq {

namespace {

void append_pointer_token(std::string& pointer, std::string_view token) {
  pointer += '/';
  for (char c : token) {
    if (c == '~') pointer += "~0";
    else if (c == '/') pointer += "~1";
    else pointer += c;
  }
}

// Builds the value from the parser's events, as nlohmann's own builder does,
// with a bound on open containers and a record of repeated keys. The parser
// itself keeps its state on a heap stack, so nothing here recurses.
class Builder {
 public:
  bool null() { return put(nullptr); }
  bool boolean(bool value) { return put(value); }
  bool number_integer(Json::number_integer_t value) { return put(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return put(value); }
  bool number_float(Json::number_float_t value, const Json::string_t&) { return put(value); }
  bool string(Json::string_t& value) { return put(std::move(value)); }
  bool binary(Json::binary_t& value) { return put(std::move(value)); }

  bool start_object(std::size_t) { return open(Json::value_t::object); }
  bool start_array(std::size_t) { return open(Json::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(Json::string_t& key) {
    auto& members = open_.back().container->get_ref<Json::object_t&>();
    auto [slot, inserted] = members.try_emplace(std::move(key));
    open_.back().key = &slot->first;
    if (!inserted) repeated_.push_back(pointer_to_current_key());
    next_ = &slot->second;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    std::string_view message = error.what();
    if (message.starts_with("[")) {
      if (auto end = message.find("] "); end != std::string_view::npos) message.remove_prefix(end + 2);
    }
    error_ = JsonReadError{JsonReadError::Kind::Syntax, std::string(message)};
    return false;
  }

  std::expected<JsonDocument, JsonReadError> finish(bool parsed) && {
    if (error_) return std::unexpected(std::move(*error_));
    if (!parsed) return std::unexpected(JsonReadError{JsonReadError::Kind::Syntax, "invalid JSON"});
    return JsonDocument{std::move(root_), std::move(repeated_)};
  }

 private:
  struct Open {
    Json* container;
    const std::string* key = nullptr;  // an object's current key
  };

  // Places a value where the text puts it: the root, the end of the open
  // array, or the slot of the open object's current key.
  template <class V> Json* place(V&& value) {
    if (open_.empty()) {
      root_ = Json(std::forward<V>(value));
      return &root_;
    }
    Json& container = *open_.back().container;
    if (container.is_array()) {
      auto& items = container.get_ref<Json::array_t&>();
      items.emplace_back(std::forward<V>(value));
      return &items.back();
    }
    *next_ = Json(std::forward<V>(value));
    return next_;
  }

  template <class V> bool put(V&& value) {
    place(std::forward<V>(value));
    return true;
  }

  bool open(Json::value_t type) {
    if (open_.size() >= kMaxJsonDepth) {
      error_ = JsonReadError{JsonReadError::Kind::TooDeep,
                             fmt::format("nested deeper than {} levels", kMaxJsonDepth)};
      return false;
    }
    // The open container is the last element of its parent until it closes,
    // so the pointer stays valid: nothing is added to the parent meanwhile.
    open_.push_back(Open{place(type)});
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  std::string pointer_to_current_key() const {
    std::string pointer;
    for (std::size_t level = 0; level < open_.size(); ++level) {
      const Open& at = open_[level];
      if (level + 1 == open_.size()) {
        append_pointer_token(pointer, *at.key);
      } else if (at.container->is_array()) {
        append_pointer_token(pointer, std::to_string(at.container->size() - 1));
      } else {
        append_pointer_token(pointer, *at.key);
      }
    }
    return pointer;
  }

  Json root_;
  std::vector<Open> open_;
  Json* next_ = nullptr;
  std::vector<std::string> repeated_;
  std::optional<JsonReadError> error_;
};

// The reading of nlohmann's own parser, for the texts the fast reader does not
// take: its error messages, and numbers beyond 64-bit integers.
std::expected<JsonDocument, JsonReadError> read_slowly(std::string_view text) {
  Builder builder;
  const bool parsed = Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json,
                                      /*strict=*/true);
  return std::move(builder).finish(parsed);
}

// Builds the value from simdjson's parsed document, which is several times
// faster to read than nlohmann's parser: a batch of thousands of statements
// arrives in one request. The result is the same value nlohmann builds.
class FastBuilder {
 public:
  // simdjson has already bounded the depth, so the recursion is bounded too.
  Json build(simdjson::dom::element element) {
    using Type = simdjson::dom::element_type;
    switch (element.type()) {
      case Type::ARRAY: {
        if (!enter()) return nullptr;
        Json array = Json::array();
        auto& items = array.get_ref<Json::array_t&>();
        const simdjson::dom::array source(element);
        items.reserve(source.size());
        path_.push_back({&array, {}});
        for (auto item : source) {
          items.push_back(build(item));
          if (too_deep_) break;
        }
        path_.pop_back();
        return array;
      }
      case Type::OBJECT: {
        if (!enter()) return nullptr;
        Json object = Json::object();
        auto& members = object.get_ref<Json::object_t&>();
        path_.push_back({&object, {}});
        for (auto field : simdjson::dom::object(element)) {
          path_.back().key = field.key;
          auto [slot, inserted] = members.try_emplace(std::string(field.key));
          if (!inserted) repeated_.push_back(pointer());
          slot->second = build(field.value);
          if (too_deep_) break;
        }
        path_.pop_back();
        return object;
      }
      case Type::INT64: {
        // nlohmann keeps non-negative integers unsigned.
        const std::int64_t value = element.get_int64().value_unsafe();
        if (value >= 0) return static_cast<Json::number_unsigned_t>(value);
        return value;
      }
      case Type::UINT64: return element.get_uint64().value_unsafe();
      case Type::DOUBLE: return element.get_double().value_unsafe();
      case Type::STRING: return std::string(element.get_string().value_unsafe());
      case Type::BOOL: return element.get_bool().value_unsafe();
      case Type::NULL_VALUE: return nullptr;
    }
    return nullptr;
  }

  bool too_deep() const { return too_deep_; }
  std::vector<std::string> repeated() && { return std::move(repeated_); }

 private:
  struct Open {
    const Json* container;
    std::string_view key;  // an object's current key
  };

  bool enter() {
    if (path_.size() < kMaxJsonDepth) return true;
    too_deep_ = true;
    return false;
  }

  // The pointer of the current key of the innermost object.
  std::string pointer() const {
    std::string out;
    for (const auto& open : path_) {
      if (open.container->is_array()) append_pointer_token(out, std::to_string(open.container->size()));
      else append_pointer_token(out, open.key);
    }
    return out;
  }

  std::vector<Open> path_;
  std::vector<std::string> repeated_;
  bool too_deep_ = false;
};

// The deepest nesting of containers in `element`; simdjson has bounded it
// already, only not by the same count (it counts the values inside too).
std::size_t container_depth(simdjson::dom::element element) {
  std::size_t deepest = 0;
  if (element.is_array()) {
    for (auto item : simdjson::dom::array(element)) deepest = std::max(deepest, container_depth(item));
    return deepest + 1;
  }
  if (element.is_object()) {
    for (auto field : simdjson::dom::object(element)) deepest = std::max(deepest, container_depth(field.value));
    return deepest + 1;
  }
  return 0;
}

// Parsers are kept for the thread's next request, unless they would hold a
// large text's worth of memory for good.
constexpr std::size_t kKeptCapacity = 4 * 1024 * 1024;
thread_local std::unique_ptr<simdjson::dom::parser> spare_parser;

std::unique_ptr<simdjson::dom::parser> take_parser(std::size_t size) {
  std::unique_ptr<simdjson::dom::parser> parser =
      size <= kKeptCapacity && spare_parser ? std::move(spare_parser) : std::make_unique<simdjson::dom::parser>();
  // One level of slack: the depth itself is checked exactly afterwards.
  if (parser->max_depth() != kMaxJsonDepth + 2 &&
      parser->allocate(std::max(size, std::size_t{1024}), kMaxJsonDepth + 2) != simdjson::SUCCESS)
    return nullptr;
  return parser;
}

JsonReadError too_deep_error() {
  return JsonReadError{JsonReadError::Kind::TooDeep, fmt::format("nested deeper than {} levels", kMaxJsonDepth)};
}

}  // namespace

std::expected<JsonDocument, JsonReadError> read_json_document(std::string_view text) {
  auto parser = take_parser(text.size());
  if (!parser) return read_slowly(text);
  const simdjson::padded_string padded(text);
  auto parsed = parser->parse(padded);
  if (parsed.error() == simdjson::DEPTH_ERROR) return std::unexpected(too_deep_error());
  if (parsed.error() != simdjson::SUCCESS) return read_slowly(text);
  FastBuilder builder;
  Json value = builder.build(parsed.value_unsafe());
  if (text.size() <= kKeptCapacity) spare_parser = std::move(parser);
  if (builder.too_deep()) return std::unexpected(too_deep_error());
  return JsonDocument{std::move(value), std::move(builder).repeated()};
}

std::expected<JsonText, JsonReadError> JsonText::read(std::string_view text) {
  JsonText read;
  read.parser_ = take_parser(text.size());
  if (!read.parser_) return std::unexpected(JsonReadError{JsonReadError::Kind::Syntax, "out of memory"});
  simdjson::padded_string padded(text);
  auto parsed = read.parser_->parse(padded);
  if (parsed.error() == simdjson::DEPTH_ERROR) return std::unexpected(too_deep_error());
  if (parsed.error() != simdjson::SUCCESS) {
    // What simdjson does not take (numbers beyond 64-bit integers, a byte
    // order mark) the shared reader does; its value, written out again,
    // reads the same way here.
    auto document = read_slowly(text);
    if (!document) return std::unexpected(std::move(document.error()));
    padded = simdjson::padded_string(document->value.dump());
    parsed = read.parser_->parse(padded);
    if (parsed.error() != simdjson::SUCCESS)
      return std::unexpected(JsonReadError{JsonReadError::Kind::Syntax, simdjson::error_message(parsed.error())});
  }
  read.root_ = parsed.value_unsafe();
  if (container_depth(read.root_) > kMaxJsonDepth) return std::unexpected(too_deep_error());
  return read;
}

JsonText::~JsonText() {
  if (parser_ && parser_->capacity() <= kKeptCapacity && !spare_parser) spare_parser = std::move(parser_);
}

Json to_json(simdjson::dom::element element) { return FastBuilder().build(element); }

std::optional<simdjson::dom::element> last_member(simdjson::dom::object object, std::string_view key) {
  std::optional<simdjson::dom::element> found;
  for (auto field : object)
    if (field.key == key) found = field.value;
  return found;
}

std::expected<Json, std::string> parse_strict_json(std::string_view text) {
  auto document = read_json_document(text);
  if (!document) return std::unexpected(std::move(document.error().message));
  if (!document->repeated_keys.empty())
    return std::unexpected(
        fmt::format("duplicate field `{}`", shorten_text(json_pointer_last_token(document->repeated_keys.front()))));
  return std::move(document->value);
}

std::string json_pointer_last_token(std::string_view pointer) {
  std::string_view token = pointer.substr(pointer.rfind('/') + 1);
  std::string out;
  out.reserve(token.size());
  for (std::size_t i = 0; i < token.size(); ++i) {
    if (token[i] == '~' && i + 1 < token.size()) {
      out += token[i + 1] == '1' ? '/' : '~';
      ++i;
    } else {
      out += token[i];
    }
  }
  return out;
}

}  // namespace fq
