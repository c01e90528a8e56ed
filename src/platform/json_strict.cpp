#include "platform/json_strict.hpp"

#include <set>
#include <vector>

namespace fq {

std::expected<Json, std::string> parse_strict_json(std::string_view text) {
  std::vector<std::set<std::string>> seen;  // keys of each open object
  std::string repeated;
  Json::parser_callback_t watch = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start: seen.emplace_back(); break;
      case Json::parse_event_t::object_end:
        if (!seen.empty()) seen.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!seen.empty() && !seen.back().insert(parsed.get<std::string>()).second && repeated.empty())
          repeated = parsed.get<std::string>();
        break;
      default: break;
    }
    return true;
  };
  try {
    Json value = Json::parse(text.begin(), text.end(), watch);
    if (!repeated.empty()) return std::unexpected("duplicate field `" + repeated + "`");
    return value;
  } catch (const Json::exception& e) {
    std::string message = e.what();
    if (auto end = message.find("] "); message.starts_with("[") && end != std::string::npos)
      message.erase(0, end + 2);
    return std::unexpected(message);
  }
}

}  // namespace fq
