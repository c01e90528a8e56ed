// The e-mail-and-password account commands, each a short sequence of
// account server requests.
#include "account/account_commands.hpp"

#include <algorithm>
#include <cctype>

#include "account/auth_client.hpp"
#include "platform/services.hpp"

namespace fq {

namespace {

constexpr const char* kTermsVersion = "2026-11-04";

// Strips leading and trailing white space as std::isspace judges it; e-mail addresses, codes and
// names pass through here but passwords never do, so a password keeps its spaces.
std::string trimmed(std::string_view text) {
  auto space = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// The JSON value on success, or the {"code","message"} object as the command's error.
CommandResult answer(const AccountResult<OrderedJson>& result) {
  if (!result) return std::unexpected(account_error_to_json(result.error()));
  return *result;
}

// Like answer, but success goes through installed_session_json, so a keychain failure shows as
// notRemembered on a sign-in that still succeeded.
CommandResult answer_installed(const AccountResult<InstalledSession>& result) {
  if (!result) return std::unexpected(account_error_to_json(result.error()));
  return installed_session_json(*result);
}

// A null pointer means success and answers ok(); callers pass the address of the error inside
// their own result, which outlives this call.
CommandResult answer_null(const AccountError* error) {
  if (error) return std::unexpected(account_error_to_json(*error));
  return ok();
}

CommandResult sign_up(const CommandCall& call, Services& services) {
  Args args(call.name, call.args);
  auto full_name = args.get<std::string>("fullName");
  auto email = args.get<std::string>("email");
  auto password = args.get<std::string>("password");
  auto accept_terms = args.get<bool>("acceptTerms");
  auto language = args.get<std::string>("language");
  // Refused before any request is sent when acceptTerms is false.
  if (!accept_terms)
    return answer({std::unexpected(AccountError{"termsRequired", "The Terms and Privacy Policy must be accepted."})});
  Auth& auth = services.state().get<Auth>();
  // Any language other than "id" is sent as "en"; consent goes as the string "true" together with
  // kTermsVersion in the user metadata.
  Json body = {{"data",
                {{"full_name", trimmed(full_name)},
                 {"language", language == "id" ? "id" : "en"},
                 {"terms_accepted", "true"},
                 {"terms_version", kTermsVersion}}},
               {"email", trimmed(email)},
               {"password", password}};
  auto reply = auth_request(auth, "signup", body);
  if (!reply) return answer({std::unexpected(reply.error())});
  OrderedJson result = OrderedJson::object();
  // A reply carrying access_token means the server signed the user in at once, and that session is
  // always remembered; otherwise a code must be confirmed, answered as needsCode true with a null
  // account.
  if (reply->is_object() && reply->contains("access_token")) {
    SessionLock lock(auth.session_mutex);
    auto account = install_session(auth, lock, *reply, /*remember=*/true);
    if (!account) return answer({std::unexpected(account.error())});
    result["needsCode"] = false;
    result["account"] = installed_session_json(*account);
  } else {
    result["needsCode"] = true;
    result["account"] = nullptr;
  }
  return result;
}

CommandResult verify_email(const CommandCall& call, Services& services) {
  Args args(call.name, call.args);
  auto email = args.get<std::string>("email");
  auto code = args.get<std::string>("code");
  Json body = {{"email", trimmed(email)}, {"token", trimmed(code)}, {"type", "email"}};
  // A correct code yields a token response, which is installed and remembered.
  return answer_installed(sign_in_with_grant(services.state().get<Auth>(), "verify", body, true));
}

CommandResult resend_code(const CommandCall& call, Services& services) {
  auto email = Args(call.name, call.args).get<std::string>("email");
  auto reply = auth_request(services.state().get<Auth>(), "resend", Json{{"email", trimmed(email)}, {"type", "signup"}});
  return answer_null(reply ? nullptr : &reply.error());
}

CommandResult sign_in(const CommandCall& call, Services& services) {
  Args args(call.name, call.args);
  auto email = args.get<std::string>("email");
  auto password = args.get<std::string>("password");
  auto remember = args.get<bool>("remember");
  Json body = {{"email", trimmed(email)}, {"password", password}};
  // remember decides whether the refresh token is saved to the keychain or any older remembered
  // one is cleared.
  return answer_installed(
      sign_in_with_grant(services.state().get<Auth>(), "token?grant_type=password", body, remember));
}

CommandResult request_password_reset(const CommandCall& call, Services& services) {
  auto email = Args(call.name, call.args).get<std::string>("email");
  auto reply = auth_request(services.state().get<Auth>(), "recover", Json{{"email", trimmed(email)}});
  return answer_null(reply ? nullptr : &reply.error());
}

CommandResult reset_password(const CommandCall& call, Services& services) {
  Args args(call.name, call.args);
  auto email = args.get<std::string>("email");
  auto code = args.get<std::string>("code");
  auto password = args.get<std::string>("password");
  Auth& auth = services.state().get<Auth>();
  // The recovery code is spent first and its session installed, then the new password is set with
  // that session's access token; if the change fails, the installed session stays and that error
  // is answered.
  auto reply = auth_request(auth, "verify", Json{{"email", trimmed(email)}, {"token", trimmed(code)}, {"type", "recovery"}});
  if (!reply) return answer_installed(std::unexpected(reply.error()));
  SessionLock lock(auth.session_mutex);
  auto installed = install_session(auth, lock, *reply, /*remember=*/true);
  if (!installed) return answer_installed(installed);
  auto changed = auth_request(auth, "user", Json{{"password", password}}, auth.session->access_token, "PUT");
  if (!changed) return answer_installed(std::unexpected(changed.error()));
  return answer_installed(installed);
}

CommandResult session(const CommandCall&, Services& services) {
  Auth& auth = services.state().get<Auth>();
  SessionLock lock(auth.session_mutex);
  Account known;
  std::string refresh_token;
  if (auth.session) {
    // More than 60 seconds left answers from memory without a request: expires_at = now + 61
    // passes, now + 60 refreshes.
    if (auth.session->expires_at > auth.clock() + 60) return account_to_json(auth.session->account);
    known = auth.session->account;
    refresh_token = auth.session->refresh_token;
  } else {
    // With nothing in memory the keychain decides: a load failure is a keychain error, and no
    // saved session answers ok() as signed out.
    auto saved = auth.session_store->load();
    if (!saved) return std::unexpected(account_error_to_json({"keychain", saved.error()}));
    if (!*saved) return ok();
    known = (*saved)->account;
    refresh_token = (*saved)->refresh_token;
  }
  auto refreshed = refresh_session(auth, lock, refresh_token);
  if (refreshed) return account_to_json(*refreshed);
  // Only a signedOut refresh failure answers signed out; refresh_session has then already dropped
  // the session and cleared the store.
  if (refreshed.error().code == "signedOut") return ok();
  // Offline or server trouble: the trader stays signed in with the account known before.
  return account_to_json(known);
}

CommandResult sign_out(const CommandCall&, Services& services) {
  auto done = sign_out_session(services.state().get<Auth>());
  return answer_null(done ? nullptr : &done.error());
}

CommandResult delete_account(const CommandCall&, Services& services) {
  Auth& auth = services.state().get<Auth>();
  // Getting the token may refresh the session; the account id is read afterwards under a short
  // lock that is released before the request.
  auto token = valid_access_token(auth);
  if (!token) return answer_null(&token.error());
  std::string account_id;
  {
    SessionLock lock(auth.session_mutex);
    if (auth.session) account_id = auth.session->account.id;
  }
  auto reply = send_account_request(auth, "POST", "functions/v1/delete-account", Json::object(), *token);
  if (!reply) return answer_null(&reply.error());
  // A transport failure or a status outside 200–299 ends the command before any local state
  // changes.
  if (reply->status < 200 || reply->status > 299) {
    AccountError error = map_error_reply(reply->status, reply->body);
    return answer_null(&error);
  }
  {
    SessionLock lock(auth.session_mutex);
    auth.session.reset();
  }
  {
    std::lock_guard lock(auth.deleted_mutex);
    // Stored lowercased, the form normalize_account_id yields, so comparisons with ids read from
    // disk agree.
    std::transform(account_id.begin(), account_id.end(), account_id.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auth.deleted_account_id = account_id;
  }
  // If this clear fails, the account is already gone on the server and in memory, yet the command
  // answers a keychain error.
  if (auto cleared = auth.session_store->clear(); !cleared) {
    AccountError error{"keychain", cleared.error()};
    return answer_null(&error);
  }
  return ok();
}

}  // namespace

// All nine commands are registered as CommandMode::Async; each may wait on a network request or
// the keychain.
void register_account_commands(CommandTable& table) {
  table.add("auth_sign_up", CommandMode::Async, sign_up);
  table.add("auth_verify_email", CommandMode::Async, verify_email);
  table.add("auth_resend_code", CommandMode::Async, resend_code);
  table.add("auth_sign_in", CommandMode::Async, sign_in);
  table.add("auth_request_password_reset", CommandMode::Async, request_password_reset);
  table.add("auth_reset_password", CommandMode::Async, reset_password);
  table.add("auth_session", CommandMode::Async, session);
  table.add("auth_sign_out", CommandMode::Async, sign_out);
  table.add("auth_delete_account", CommandMode::Async, delete_account);
}

}  // namespace fq
