/*
 * Turns the text of an HTTP/1.x request head into a RequestHead and writes a WebResponse's status
 * line and headers, with helpers for a target's path and for reading Accept-Encoding. parse_head
 * returns nullopt for any head it cannot read in only one way. serialize_head appends
 * Content-Length and Connection after the response's own headers.
 */
#include "platform/http_message.hpp"

#include <algorithm>
#include <charconv>
#include <fmt/format.h>
#include <optional>


namespace fq::http {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string_view reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 303: return "See Other";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 421: return "Misdirected Request";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

}  // namespace

std::optional<RequestHead> parse_head(std::string_view text) {
  RequestHead head;
  auto line_end = text.find("\r\n");
  std::string_view line = text.substr(0, line_end);
  auto sp1 = line.find(' ');
  auto sp2 = line.rfind(' ');
  // sp2 == sp1 means the line holds a single space, so there is no separate target and version;
  // "GET /" fails here. The split is at the first and last space, so a target containing spaces
  // stays whole.
  if (sp1 == std::string_view::npos || sp2 == sp1) return std::nullopt;
  head.method = line.substr(0, sp1);
  head.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  head.version = line.substr(sp2 + 1);
  if (!head.version.starts_with("HTTP/1.") || head.target.empty() || head.target.front() != '/')
    return std::nullopt;
  // HTTP/1.1 starts kept alive and HTTP/1.0 closed; a Connection header read below can change
  // either.
  head.keep_alive = head.version == "HTTP/1.1";
  std::string_view rest = line_end == std::string_view::npos ? "" : text.substr(line_end + 2);
  while (!rest.empty()) {
    auto end = rest.find("\r\n");
    std::string_view header = rest.substr(0, end);
    rest = end == std::string_view::npos ? "" : rest.substr(end + 2);
    // Empty lines are skipped, so a head that still ends in CRLF or includes the blank line parses
    // the same.
    if (header.empty()) continue;
    auto colon = header.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string name = lower(header.substr(0, colon));
    std::string value(trim(header.substr(colon + 1)));
    auto [it, inserted] = head.headers.try_emplace(name, value);
    // A repeated header becomes one comma-joined value, except Content-Length and Host, where two
    // values would leave the body length or host unclear.
    if (!inserted) {
      if (name == "content-length" || name == "host") return std::nullopt;  // ambiguous
      it->second += ", " + value;
    }
  }
  // No transfer coding is read here, so a body whose length is not given by Content-Length makes
  // the head malformed.
  if (head.headers.contains("transfer-encoding")) return std::nullopt;  // not spoken here
  if (auto it = head.headers.find("content-length"); it != head.headers.end()) {
    const std::string& value = it->second;
    // The whole value must read as a number: "12abc", "-1", "+5", an empty value or one too large
    // for size_t all fail.
    auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), head.content_length);
    if (ec != std::errc() || ptr != value.data() + value.size()) return std::nullopt;
  }
  if (auto it = head.headers.find("connection"); it != head.headers.end()) {
    std::string value = lower(it->second);
    // Both words are found as substrings and keep-alive is checked last, so "close, keep-alive"
    // ends up kept alive.
    if (value.find("close") != std::string::npos) head.keep_alive = false;
    if (value.find("keep-alive") != std::string::npos) head.keep_alive = true;
  }
  return head;
}

std::string serialize_head(const WebResponse& response, bool keep_alive) {
  // Codes outside the table get "Status", so 401 becomes "HTTP/1.1 401 Status".
  std::string out = fmt::format("HTTP/1.1 {} {}\r\n", response.status, reason(response.status));
  for (const auto& [name, value] : response.headers) out += fmt::format("{}: {}\r\n", name, value);
  out += fmt::format("Content-Length: {}\r\n", response.body_size());
  out += keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  return out;
}

std::string_view path_of(std::string_view target) {
  // "/a/b?x=1#y" gives "/a/b"; without ? or # find returns npos and the whole target comes back.
  return target.substr(0, target.find_first_of("?#"));
}

bool accepts_coding(std::string_view accept_encoding, std::string_view coding) {
  // named holds the verdict for the coding itself, any the one for "*"; a later occurrence of
  // either overwrites an earlier one.
  std::optional<bool> named, any;
  while (!accept_encoding.empty()) {
    const auto comma = accept_encoding.find(',');
    std::string_view element = accept_encoding.substr(0, comma);
    accept_encoding = comma == std::string_view::npos ? "" : accept_encoding.substr(comma + 1);
    const auto semicolon = element.find(';');
    const std::string name = lower(trim(element.substr(0, semicolon)));
    if (name.empty()) continue;
    bool wanted = true;  // without a weight: 1
    std::string_view params = semicolon == std::string_view::npos ? "" : element.substr(semicolon + 1);
    while (!params.empty()) {
      const auto next = params.find(';');
      const std::string_view param = trim(params.substr(0, next));
      params = next == std::string_view::npos ? "" : params.substr(next + 1);
      // Only q parameters count; others are skipped, and if several q appear the last decides.
      if (param.size() < 2 || (param[0] != 'q' && param[0] != 'Q') || param[1] != '=') continue;
      const std::string_view value = trim(param.substr(2));
      double weight = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), weight);
      // A weight that does not read counts as a refusal.
      wanted = ec == std::errc() && end == value.data() + value.size() && weight > 0;
    }
    if (name == coding) named = wanted;
    else if (name == "*") any = wanted;
  }
  // The named coding outranks "*": "*;q=1, gzip;q=0" refuses gzip, "br, *" takes it, and neither
  // present gives false.
  return named.value_or(any.value_or(false));
}

}  // namespace fq::http
