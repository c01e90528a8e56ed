#pragma once
// HTTP/1.1 message text for the browser host: parsing a request head and
// writing a response's head. Pure functions, no I/O.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/request_handler.hpp"

namespace fq::http {

struct RequestHead {
  std::string method;
  std::string target;  // as sent: path plus optional query
  std::string version;
  std::map<std::string, std::string> headers;  // names lower-case; repeats joined with ", "
  std::size_t content_length = 0;
  bool keep_alive = true;
};

// Parses everything before the blank line (without it). nullopt: malformed.
std::optional<RequestHead> parse_head(std::string_view text);

// The status line and headers, with the length of the body that follows.
std::string serialize_head(const WebResponse& response, bool keep_alive);

std::string_view path_of(std::string_view target);

// Whether an Accept-Encoding value takes `coding` (lower case): named with a
// weight above 0, or left to a "*" above 0. Absent or empty takes none.
bool accepts_coding(std::string_view accept_encoding, std::string_view coding);

}  // namespace fq::http
