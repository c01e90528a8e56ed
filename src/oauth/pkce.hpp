#pragma once
// The pieces of a browser sign-in that need no network: the proof key, the
// authorize URL, the callback's query and the exact answers to the browser.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace fq {

// 64 lower-case hex digits: two random version-4 UUIDs without dashes.
std::string make_code_verifier();
// base64url(SHA-256(verifier)) without padding: 43 characters.
std::string code_challenge(std::string_view verifier);

std::string form_encode(std::string_view text);
std::string form_decode(std::string_view text);

std::expected<std::string, std::string> authorize_url(std::string_view base_url, std::string_view provider,
                                                      std::string_view redirect, std::string_view challenge);

// The first parameter of that name in the query of `target`, form-decoded.
std::optional<std::string> query_param(std::string_view target, std::string_view name);

// The request target of an HTTP request's first line, if any.
std::optional<std::string> request_target(std::string_view request);

extern const std::string_view kNotFoundAnswer;
extern const std::string_view kCallbackPage;
std::string callback_answer();

}  // namespace fq
