#pragma once
// Finds inline script or style in a page: a script element without a source
// or with a body, a style element, a style attribute or an event-handler
// attribute. The page's policy allows none of them.
#include <optional>
#include <regex>
#include <string>

namespace fq::pack {

inline std::optional<std::string> inline_content_problem(const std::string& html) {
  static const std::regex script(R"(<script\b([^>]*)>([\s\S]*?)</script\s*>)", std::regex::icase);
  for (std::sregex_iterator it(html.begin(), html.end(), script), end; it != end; ++it) {
    const std::string attributes = (*it)[1];
    const std::string body = (*it)[2];
    if (!std::regex_search(attributes, std::regex(R"(\bsrc\s*=)", std::regex::icase)))
      return "an inline script";
    if (body.find_first_not_of(" \t\r\n") != std::string::npos) return "an inline script";
  }
  if (std::regex_search(html, std::regex(R"(<style\b)", std::regex::icase)))
    return "an inline style";
  if (std::regex_search(html, std::regex(R"(<[^>]*\sstyle\s*=)", std::regex::icase)))
    return "an inline style attribute";
  if (std::regex_search(html, std::regex(R"(<[^>]*\son[a-z]+\s*=)", std::regex::icase)))
    return "an inline event handler";
  return std::nullopt;
}

}  // namespace fq::pack
