/*
 * Turns account server failure replies into AccountError values with a fixed camelCase code, and
 * renders those errors as the commands' JSON answer and as a log line. map_error_reply tries the
 * reply's error_code against kCodes first, then rules on the HTTP status and the "error" field,
 * and falls back to "server". The message is always the server's own text, or "Unknown error" when
 * none is found.
 */
#include "account/account_error.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <utility>

namespace fq {

namespace {

// Server error_code to local code; several server codes share one local code, and the scan returns
// the first match.
constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kCodes{{
    {"bad_jwt", "signedOut"},
    {"user_not_found", "signedOut"},
    {"session_expired", "signedOut"},
    {"session_not_found", "signedOut"},
    {"refresh_token_not_found", "signedOut"},
    {"refresh_token_already_used", "signedOut"},
    {"invalid_credentials", "invalidCredentials"},
    {"email_not_confirmed", "emailNotConfirmed"},
    {"otp_expired", "invalidCode"},
    {"otp_disabled", "invalidCode"},
    {"email_exists", "emailTaken"},
    {"user_already_exists", "emailTaken"},
    {"weak_password", "weakPassword"},
    {"same_password", "samePassword"},
    {"signup_disabled", "signUpClosed"},
    {"email_provider_disabled", "signUpClosed"},
    {"email_address_invalid", "invalidEmail"},
    {"email_address_not_authorized", "emailUndeliverable"},
    {"over_request_rate_limit", "rateLimited"},
    {"over_email_send_rate_limit", "rateLimited"},
}};

std::string reply_message(const Json& body) {
  if (body.is_object()) {
    // Keys are tried in this order, and the first non-empty string among them wins.
    for (const char* key : {"msg", "message", "error_description", "error"}) {
      auto it = body.find(key);
      if (it != body.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
        return it->get<std::string>();
    }
  }
  return "Unknown error";
}

std::string text_of(const Json& body, const char* key) {
  if (!body.is_object()) return {};
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

OrderedJson account_error_to_json(const AccountError& error) {
  OrderedJson out = OrderedJson::object();
  out["code"] = error.code;
  out["message"] = error.message;
  return out;
}

std::string account_error_debug(const AccountError& error) {
  // Dumping through Json quotes and escapes both texts.
  return "AccountError { code: " + Json(error.code).dump() + ", message: " + Json(error.message).dump() +
         " }";
}

AccountError map_error_reply(long status, const Json& body) {
  const std::string message = reply_message(body);
  if (body.is_object()) {
    auto it = body.find("error_code");
    if (it != body.end() && it->is_string()) {
      const std::string& error_code = it->get_ref<const std::string&>();
      for (const auto& [server_code, code] : kCodes)
        if (error_code == server_code) return {std::string(code), message};
      // A validation failure becomes invalidEmail only when its message mentions "email" in any
      // case; other validation failures fall through to the status rules.
      if (error_code == "validation_failed") {
        std::string lowered = message;
        std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (lowered.find("email") != std::string::npos) return {"invalidEmail", message};
      }
    }
  }
  const std::string error = text_of(body, "error");
  if (status == 429) return {"rateLimited", message};
  // Example: status 400 with error "invalid_grant" and error_description "Invalid Refresh Token"
  // gives signedOut, while another description gives invalidCredentials; status 429 is checked
  // before either.
  if (error == "invalid_grant" && message.find("Refresh Token") != std::string::npos)
    return {"signedOut", message};
  if (error == "invalid_grant") return {"invalidCredentials", message};
  if (status == 401) return {"signedOut", message};
  return {"server", message};
}

}  // namespace fq
