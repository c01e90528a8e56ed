/*
 * Builds the pieces of the PKCE browser flow that need no network: a random verifier and its
 * SHA-256 challenge, the authorize URL with form-encoded parameters, and parsing of the callback's
 * request line and query. The loopback listener answers the browser with kNotFoundAnswer or
 * callback_answer and reads the code back through request_target and query_param.
 */
#include "oauth/pkce.hpp"

#include "platform/random_id.hpp"

#include <array>
#include <cctype>
#include <cstdint>
#include <fmt/format.h>
#include <openssl/sha.h>
#include <stdexcept>

namespace fq {

// An exact length and Connection: close let the browser finish the answer without waiting for more
// bytes.
const std::string_view kNotFoundAnswer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
const std::string_view kCallbackPage =
    "<!doctype html><meta charset=utf-8><title>Fern Quill</title><body style=\"font:15px "
    "-apple-system,sans-serif;display:grid;place-items:center;height:90vh;color:#37352f\"><p>You can close this "
    "tab and go back to Fern Quill.<br><span style=\"color:#787774\">Anda bisa menutup tab ini dan kembali ke Fern "
    "Quill.</span></p>";

namespace {

std::string random_uuid_hex() {
  std::string hex = random_uuid_v4();
  std::erase(hex, '-');
  return hex;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Two UUIDs with their dashes removed give 32 + 32 hex digits.
std::string make_code_verifier() { return random_uuid_hex() + random_uuid_hex(); }

// Hashes the verifier and base64url-encodes the 32-byte digest by hand. Bytes enter a bit buffer 8
// at a time, and each full 6 bits emits one character, so 256 bits give 42 characters with 4 bits
// left over.
std::string code_challenge(std::string_view verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char byte : digest) {
    buffer = (buffer << 8) | byte;
    bits += 8;
    while (bits >= 6) {
      out += kAlphabet[(buffer >> (bits - 6)) & 0x3f];
      bits -= 6;
    }
  }
  // The leftover 4 bits are shifted up to a full sextet and give the 43rd character, with no '='
  // padding. Bits pushed out of the top of the 32-bit buffer are never needed, because at most 13
  // unread bits are kept.
  if (bits > 0) out += kAlphabet[(buffer << (6 - bits)) & 0x3f];
  return out;
}

// Keeps letters, digits and *-._, turns a space into '+' and every other byte into %XX in
// upper-case hex, one byte at a time; e.g. "a b/c" becomes "a+b%2Fc".
std::string form_encode(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') out += static_cast<char>(c);
    else if (c == ' ') out += '+';
    else out += fmt::format("%{:02X}", c);
  }
  return out;
}

std::string form_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') out += ' ';
    else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
             hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else out += c;
  }
  return out;
}

std::expected<std::string, std::string> authorize_url(std::string_view base_url, std::string_view provider,
                                                      std::string_view redirect, std::string_view challenge) {
  std::string url = std::string(base_url) + "/auth/v1/authorize";
  auto scheme = url.find("://");
  // Rejects a base with no scheme, an empty scheme, nothing after "://" or a path straight after
  // it.
  if (scheme == std::string::npos || scheme == 0 || url.size() <= scheme + 3 || url[scheme + 3] == '/')
    return std::unexpected(fmt::format("relative URL without a base: {}", url));
  // Joins with '&' when the base already carries a query.
  url += url.find('?') == std::string::npos ? '?' : '&';
  url += "provider=" + form_encode(provider) + "&redirect_to=" + form_encode(redirect) +
         "&code_challenge=" + form_encode(challenge) + "&code_challenge_method=s256";
  return url;
}

std::optional<std::string> query_param(std::string_view target, std::string_view name) {
  auto question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(question + 1);
  // A fragment is cut off before the query is split on '&'.
  if (auto hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);
  while (true) {
    auto amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    auto eq = piece.find('=');
    std::string key = form_decode(piece.substr(0, eq));
    std::string value = eq == std::string_view::npos ? std::string() : form_decode(piece.substr(eq + 1));
    // An empty piece, from "&&" or a trailing '&', never matches. A key without '=' matches with
    // an empty value. E.g. for "/auth/callback?x&code=a%2Bb" and the name "code", the result is
    // "a+b".
    if (!piece.empty() && key == name) return value;
    if (amp == std::string_view::npos) return std::nullopt;
    query = query.substr(amp + 1);
  }
}

// Skips leading blanks, the method and the blanks after it, then returns the next word; e.g. "GET
// /auth/callback?code=1 HTTP/1.1" gives "/auth/callback?code=1", and a line holding only a method
// gives none.
std::optional<std::string> request_target(std::string_view request) {
  std::string_view line = request.substr(0, request.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
  std::size_t i = 0;
  while (i < line.size() && is_space(line[i])) ++i;
  while (i < line.size() && !is_space(line[i])) ++i;  // the method
  while (i < line.size() && is_space(line[i])) ++i;
  std::size_t start = i;
  while (i < line.size() && !is_space(line[i])) ++i;
  if (start == i) return std::nullopt;
  return std::string(line.substr(start, i - start));
}

// Content-Length is the byte size of the page, which matches the Connection: close framing of the
// 404 answer.
std::string callback_answer() {
  return fmt::format(
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
      kCallbackPage.size(), kCallbackPage);
}

}  // namespace fq
