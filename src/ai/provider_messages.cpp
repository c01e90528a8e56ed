/*
 * Builds the error sentences a provider call shows and decides whether a server URL may receive an
 * API key. check_server_url relies on a small URL splitter that lower-cases scheme and host and
 * refuses ambiguous characters. The message builders turn transport failures, HTTP error bodies
 * and missing reply text into short texts, trimming long input with shorten_text.
 */
#include "ai/provider_messages.hpp"

#include <cctype>
#include <fmt/format.h>

#include "ai/unicode_text.hpp"
#include "platform/json.hpp"

namespace fq::ai {

namespace {

// Only A to Z change; bytes outside ASCII pass through untouched, so UTF-8 text is kept intact.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

struct UrlParts {
  std::string scheme;
  std::string host;
};

// Enough of a URL to judge where a key would go. Back-slashes, white space
// and control characters are refused: readers disagree on them, and the
// host the check sees must be the host the request reaches.
std::optional<UrlParts> parse_url(std::string_view url) {
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7F || c == '\\') return std::nullopt;
  auto colon = url.find(':');
  // A URL with no colon, or one starting with ':', has no scheme.
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  UrlParts parts;
  parts.scheme = lower_ascii(url.substr(0, colon));
  if (!std::isalpha(static_cast<unsigned char>(parts.scheme[0]))) return std::nullopt;
  for (char c : parts.scheme)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
  std::string_view rest = url.substr(colon + 1);
  // Other schemes return with an empty host; check_server_url then rejects them with the https
  // sentence rather than as invalid.
  if (parts.scheme != "http" && parts.scheme != "https") return parts;
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority, port;
  // Bracketed IPv6 literals keep their brackets in host, which is why check_server_url compares
  // against "[::1]"; only a ':' port may follow the ']'.
  if (authority.starts_with("[")) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(":")) return std::nullopt;
    if (!after.empty()) port = after.substr(1);
  } else if (auto c = authority.find(':'); c != std::string_view::npos) {
    host = authority.substr(0, c);
    port = authority.substr(c + 1);
  }
  if (host.empty()) return std::nullopt;
  if (port.size() > 5) return std::nullopt;
  for (char c : port)
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  if (!port.empty() && std::stoi(std::string(port)) > 65535) return std::nullopt;
  parts.host = lower_ascii(host);
  return parts;
}

}  // namespace

std::expected<void, std::string> check_server_url(std::string_view url) {
  auto parts = parse_url(url);
  if (!parts) return std::unexpected(fmt::format("Invalid server URL: {}", shorten_text(url)));
  if (parts->scheme == "https") return {};
  if (parts->scheme == "http" && (parts->host == "localhost" || parts->host == "127.0.0.1" ||
                                  parts->host == "::1" || parts->host == "[::1]"))
    return {};
  return std::unexpected(
      fmt::format("For your API key's safety, use an https:// address (got {}).", shorten_text(url)));
}

std::string request_error_message(std::string_view url, const TransportError& failure) {
  switch (failure.kind) {
    case TransportFailure::TimedOut: return fmt::format("The request to {} timed out.", url);
    case TransportFailure::Connect:
      return fmt::format("Can't reach {}. If this is a local model, is Ollama or LM Studio running?", url);
    // Other failures keep the transport's own text.
    case TransportFailure::Other: break;
  }
  return failure.text;
}

std::string provider_error_message(long status, std::string_view body) {
  std::string detail;
  bool found = false;
  // Parsed without exceptions: bad JSON gives a discarded value that is not an object, so detail
  // falls back to the shortened body.
  Json parsed = Json::parse(body.begin(), body.end(), nullptr, false);
  if (parsed.is_object()) {
    auto error = parsed.find("error");
    if (error != parsed.end()) {
      // Two error shapes are read: an object with a string message, or a plain string.
      if (error->is_object()) {
        auto message = error->find("message");
        if (message != error->end() && message->is_string()) {
          detail = message->get<std::string>();
          found = true;
        }
      } else if (error->is_string()) {
        detail = error->get<std::string>();
        found = true;
      }
    }
  }
  if (!found) detail = shorten_text(body);

  // The context-window hint is checked before the status, so a 400 whose detail says "context
  // length" gets that hint instead of the generic provider error.
  if (detail.find("context size") != std::string::npos || detail.find("context length") != std::string::npos)
    return fmt::format(
        "The screenshots don't fit in the model's context window. Raise the context length in your "
        "local server (LM Studio: model settings → Context Length, 8192 or more). {}",
        detail);
  switch (status) {
    case 401:
    case 403:
      return fmt::format("The API key was rejected ({}). Check it in Settings → AI Provider. {}", status, detail);
    case 404: return fmt::format("Model or endpoint not found (404). Check the model name and URL. {}", detail);
    case 429: return fmt::format("Rate limited by the provider (429). Try again in a moment. {}", detail);
    default: return fmt::format("Provider error ({}): {}", status, detail);
  }
}

std::expected<std::string, std::string> reply_text_or_unexpected(const std::optional<std::string>& text,
                                                                 std::string_view url,
                                                                 std::string_view body) {
  if (text) return *text;
  return std::unexpected(fmt::format("Unexpected response from {}: {}", shorten_text(url), shorten_text(body)));
}

}  // namespace fq::ai
