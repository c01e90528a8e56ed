#pragma once
// The command vocabulary shared by every subsystem: a call, its answer, the
// argument reader with the shell's argument errors, and the one command table.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.hpp"
#include "platform/json_strict.hpp"

namespace fq {

class Services;

// One call as the hosts hand it over. Raw-body calls (save_screenshot) leave
// `args` empty and carry `body` and the request `headers` (names lower-case).
struct CommandCall {
  std::string name;
  Json args = Json::object();
  std::string body;
  std::map<std::string, std::string> headers;
  bool raw_body = false;  // the body is bytes, not JSON arguments
  // JSON pointers of the keys that `body` repeats ("/statements/0/sql"); the
  // parsed `args` keep the last of them.
  std::vector<std::string> repeated_keys;
};

// Reads `call.body` as the call's JSON arguments with the shared strict
// reader's limits, so the text is parsed once for every command. An empty
// body, or one whose value is not an object, gives no arguments.
std::expected<void, JsonReadError> read_json_arguments(CommandCall& call);
// The answer to arguments that cannot be read: "The command's arguments are
// not JSON" or "... are nested deeper than 512 levels.".
std::string command_arguments_error(const JsonReadError& error);

// Success: the result (null for none). Failure: the error value, a message
// text or, for the account commands, an {"code","message"} object.
using CommandResult = std::expected<OrderedJson, OrderedJson>;

inline CommandResult ok(OrderedJson value = nullptr) { return value; }
// A result that is already JSON text (large answers written by the body
// itself); the hosts send the text as it is, and moving the result moves the
// text without a copy.
inline constexpr std::uint8_t kRawJsonSubtype = 0x4a;
OrderedJson raw_json(std::string text);
// The answer's body text: raw results as they are, others serialised.
std::string answer_text(const OrderedJson& value);
std::string answer_text(OrderedJson&& value);

inline CommandResult fail(std::string message) {
  return std::unexpected(OrderedJson(std::move(message)));
}

// Thrown by a body that meets work under way which it must wait out, and
// which it may not hold its thread (nor the main loop) for: `when` is handed
// the call's next run and calls it once that work ended. The dispatcher then
// runs the body again from its start, so a body throws this only before it
// changed anything. It never leaves the command boundary.
struct RunAgainWhen {
  std::function<void(std::function<void()>)> when;
};

// Thrown by the argument reader; the dispatcher answers its text and the body
// does not run. It never leaves the command boundary.
class ArgError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string missing_key_error(std::string_view command, std::string_view key);
std::string invalid_args_error(std::string_view key, std::string_view command,
                               std::string_view reason);
// A value as argument errors name it ("integer `5`", "string \"abc\"", "map");
// a text is quoted in its short form.
std::string describe_value(const Json& value);
// A reader's description of why `value` is not a `expected` ("a string", ...).
std::string type_mismatch(const Json& value, std::string_view expected);

namespace detail {
template <class T> struct ArgReader;  // specialised in command.cpp's header part below
}

// Reads the named arguments of one call by their camelCase keys.
class Args {
 public:
  Args(std::string_view command, const Json& object) : command_(command), object_(object) {}

  template <class T> T get(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr) throw ArgError(missing_key_error(command_, key));
    return read<T>(key, *value);
  }

  // Absent or null gives nullopt (an `Option` argument).
  template <class T> std::optional<T> get_optional(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr || value->is_null()) return std::nullopt;
    return read<T>(key, *value);
  }

  std::string_view command() const { return command_; }

 private:
  const Json* find(std::string_view key) const;

  template <class T> T read(std::string_view key, const Json& value) const {
    try {
      return detail::ArgReader<T>::read(value);
    } catch (const ArgError& e) {
      throw ArgError(invalid_args_error(key, command_, e.what()));
    } catch (const Json::exception& e) {
      throw ArgError(invalid_args_error(key, command_, strip_json_prefix(e.what())));
    }
  }

  static std::string strip_json_prefix(std::string_view message);

  std::string_view command_;
  const Json& object_;
};

namespace detail {
template <class T> struct ArgReader {
  // Records and other types: nlohmann's from_json (read by field name).
  static T read(const Json& value) { return value.get<T>(); }
};
template <> struct ArgReader<std::string> {
  static std::string read(const Json& value) {
    if (!value.is_string()) throw ArgError(type_mismatch(value, "a string"));
    return value.get<std::string>();
  }
};
// Views into the call's arguments, for bodies that bind them without copies.
template <> struct ArgReader<std::string_view> {
  static std::string_view read(const Json& value) {
    if (!value.is_string()) throw ArgError(type_mismatch(value, "a string"));
    return value.get_ref<const std::string&>();
  }
};
template <> struct ArgReader<std::span<const Json>> {
  static std::span<const Json> read(const Json& value) {
    if (!value.is_array()) throw ArgError(type_mismatch(value, "a sequence"));
    return value.get_ref<const Json::array_t&>();
  }
};
template <> struct ArgReader<bool> {
  static bool read(const Json& value) {
    if (!value.is_boolean()) throw ArgError(type_mismatch(value, "a boolean"));
    return value.get<bool>();
  }
};
template <> struct ArgReader<double> {
  static double read(const Json& value) {
    if (!value.is_number()) throw ArgError(type_mismatch(value, "f64"));
    return value.get<double>();
  }
};
template <> struct ArgReader<std::int64_t> {
  static std::int64_t read(const Json& value) {
    if (!value.is_number_integer()) throw ArgError(type_mismatch(value, "i64"));
    return value.get<std::int64_t>();
  }
};
template <> struct ArgReader<Json> {
  static Json read(const Json& value) { return value; }
};
template <class T> struct ArgReader<std::vector<T>> {
  static std::vector<T> read(const Json& value) {
    if (!value.is_array()) throw ArgError(type_mismatch(value, "a sequence"));
    std::vector<T> out;
    out.reserve(value.size());
    for (const auto& item : value) out.push_back(ArgReader<T>::read(item));
    return out;
  }
};
}  // namespace detail

enum class CommandMode { Sync, Async };

// A command body: reads its arguments from the call and answers. It may throw
// ArgError; any other exception is a programming error answered as a text.
using CommandBody = std::function<CommandResult(const CommandCall&, Services&)>;

struct CommandEntry {
  std::string name;
  CommandMode mode;
  CommandBody body;
  bool answers = true;  // false: the call is never answered (a restart)
  // The body reads the JSON text of `body` itself (JsonText), in its task;
  // the host leaves `args` empty.
  bool reads_json_text = false;
};

// The one table of the program's own commands. Subsystems add theirs at start.
class CommandTable {
 public:
  void add(std::string name, CommandMode mode, CommandBody body, bool answers = true);
  // Marks a command added before as reading its own JSON text.
  void reads_json_text(std::string_view name);
  const CommandEntry* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  std::map<std::string, CommandEntry, std::less<>> entries_;
};

}  // namespace fq
