// The account client against the development account server on 127.0.0.1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "account/account_commands.hpp"
#include "account/auth_client.hpp"
#include "support/dev_account_server.hpp"
#include "support/test_app.hpp"

namespace fq {
namespace {

using testing::DevAccountServer;

// Builds a standalone Auth against the given server, with a session store over the given keychain
// and a client with the given time-outs. The created client is dereferenced directly, so a client
// that cannot be made stops the test there.
std::shared_ptr<Auth> test_auth(const std::string& url, const std::string& key,
                                std::shared_ptr<MemoryKeychain> keychain,
                                HttpClientOptions timeouts = {std::chrono::seconds(5), std::chrono::seconds(2)}) {
  auto auth = std::make_shared<Auth>();
  auth->server = server_config_from_build(url, key);
  auth->session_store = std::make_shared<KeychainSessionStore>(std::move(keychain));
  auth->client = *HttpClient::create(timeouts);
  return auth;
}

// A successful token reply in the server's shape. Tests vary the tokens and expires_at, in
// seconds, to place the expiry against a fixed clock.
Json token_reply(const std::string& access, const std::string& refresh, std::uint64_t expires_at,
                 const std::string& id = "0b7f0c4e-5a6b-4c8d-9e0f-1a2b3c4d5e6f") {
  return {{"access_token", access}, {"refresh_token", refresh}, {"expires_at", expires_at},
          {"user", {{"id", id}, {"email", "t@example.com"}, {"user_metadata", {{"full_name", "Tess"}}}}}};
}

class AccountServerTest : public ::testing::Test {
 protected:
  // One server serves the whole suite. SetUp resets it before each test, so scripted replies and
  // recorded requests do not carry over.
  static void SetUpTestSuite() { server_ = new DevAccountServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    server_->reset();
    // A fresh keychain and Auth for each test, so no session leaks from one test into the next.
    keychain = std::make_shared<MemoryKeychain>();
    auth = test_auth(server_->url(), server_->key(), keychain);
  }

  // An app whose commands use `auth`.
  std::unique_ptr<testing::TestApp> app() {
    // The app manages whatever auth the fixture holds when the app is made. A test that replaces
    // auth must call app() again afterwards, as the loop tests do.
    return std::make_unique<testing::TestApp>([this](AppBuilder& builder) { builder.manage(auth); });
  }

  // Reads the keychain entry directly, bypassing Auth, to see what a restart would find.
  std::optional<std::string> stored_session() const { return keychain->peek(kKeychainService, kSessionEntry); }

  static DevAccountServer* server_;
  std::shared_ptr<MemoryKeychain> keychain;
  std::shared_ptr<Auth> auth;
};

DevAccountServer* AccountServerTest::server_ = nullptr;

TEST_F(AccountServerTest, FailureRepliesMapToTheirCodes) {
  struct Case {
    int status;
    Json body;
    std::string code;
    std::string message;
  };
  // error_code picks the code before the status does: weak_password on 429 still gives
  // weakPassword, and validation_failed depends on its message. Without an error_code,
  // invalid_grant depends on its description, 429 gives rateLimited, 401 gives signedOut and
  // anything else gives server. The message comes from msg, message, error_description or error,
  // with an empty msg giving way (the "x" case); otherwise it is "Unknown error".
  const std::vector<Case> cases = {
      {403, {{"error_code", "bad_jwt"}, {"msg", "bad token"}}, "signedOut", "bad token"},
      {404, {{"error_code", "user_not_found"}, {"message", "gone"}}, "signedOut", "gone"},
      {403, {{"error_code", "session_expired"}}, "signedOut", "Unknown error"},
      {404, {{"error_code", "session_not_found"}}, "signedOut", "Unknown error"},
      {400, {{"error_code", "refresh_token_not_found"}}, "signedOut", "Unknown error"},
      {400, {{"error_code", "refresh_token_already_used"}}, "signedOut", "Unknown error"},
      {400, {{"error_code", "invalid_credentials"}, {"msg", ""}, {"error", "x"}}, "invalidCredentials", "x"},
      {400, {{"error_code", "email_not_confirmed"}}, "emailNotConfirmed", "Unknown error"},
      {403, {{"error_code", "otp_expired"}}, "invalidCode", "Unknown error"},
      {422, {{"error_code", "otp_disabled"}}, "invalidCode", "Unknown error"},
      {422, {{"error_code", "email_exists"}}, "emailTaken", "Unknown error"},
      {422, {{"error_code", "user_already_exists"}}, "emailTaken", "Unknown error"},
      {429, {{"error_code", "weak_password"}}, "weakPassword", "Unknown error"},
      {422, {{"error_code", "same_password"}}, "samePassword", "Unknown error"},
      {422, {{"error_code", "signup_disabled"}}, "signUpClosed", "Unknown error"},
      {422, {{"error_code", "email_provider_disabled"}}, "signUpClosed", "Unknown error"},
      {400, {{"error_code", "email_address_invalid"}}, "invalidEmail", "Unknown error"},
      {422, {{"error_code", "validation_failed"}, {"msg", "Unable to validate EMAIL address"}}, "invalidEmail",
       "Unable to validate EMAIL address"},
      {422, {{"error_code", "validation_failed"}, {"msg", "password too long"}}, "server", "password too long"},
      {400, {{"error_code", "email_address_not_authorized"}}, "emailUndeliverable", "Unknown error"},
      {429, {{"error_code", "over_request_rate_limit"}}, "rateLimited", "Unknown error"},
      {429, {{"error_code", "over_email_send_rate_limit"}}, "rateLimited", "Unknown error"},
      {429, {{"msg", "slow down"}}, "rateLimited", "slow down"},
      {400, {{"error", "invalid_grant"}, {"error_description", "Invalid Refresh Token: Not Found"}}, "signedOut",
       "Invalid Refresh Token: Not Found"},
      {400, {{"error", "invalid_grant"}, {"error_description", "invalid refresh token"}}, "invalidCredentials",
       "invalid refresh token"},
      {401, {{"message", "nope"}}, "signedOut", "nope"},
      {401, Json::array({1}), "signedOut", "Unknown error"},
      {500, {{"error_code", 42}}, "server", "Unknown error"},
      {503, nullptr, "server", "Unknown error"},
  };
  for (const Case& c : cases) {
    // Scripts the server's next reply. The auth_request on "recover" with an empty object serves
    // only to receive it.
    server_->script({{"status", c.status}, {"body", c.body}});
    auto result = auth_request(*auth, "recover", Json::object());
    ASSERT_FALSE(result) << c.body.dump();
    EXPECT_EQ(result.error(), (AccountError{c.code, c.message})) << c.status << " " << c.body.dump();
  }
  // An HTML body maps by status alone.
  for (auto [status, code] : std::vector<std::pair<int, std::string>>{{429, "rateLimited"}, {401, "signedOut"}, {502, "server"}}) {
    server_->script({{"status", status}, {"raw", "<html><body>Bad gateway</body></html>"}});
    auto result = auth_request(*auth, "recover", Json::object());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), (AccountError{code, "Unknown error"}));
  }
}

TEST_F(AccountServerTest, TransportFailuresAreOffline) {
  // A port with nothing listening: the refused connection maps to offline.
  auto refused = test_auth("http://127.0.0.1:" + std::to_string(testing::closed_loopback_port()), "k", keychain);
  auto result = auth_request(*refused, "recover", Json::object());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, "offline");

  // Time-outs of 300 ms against a reply held back 1500 ms. The time-out also maps to offline, and
  // the message matches "imed out" whatever the case of its first letter.
  auto impatient = test_auth(server_->url(), server_->key(), keychain,
                             {std::chrono::milliseconds(300), std::chrono::milliseconds(300)});
  server_->script({{"status", 200}, {"body", Json::object()}, {"delayMs", 1500}});
  result = auth_request(*impatient, "recover", Json::object());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, "offline");
  EXPECT_THAT(result.error().message, ::testing::HasSubstr("imed out"));

  // A default Auth has no server configuration, so it fails with notConfigured before sending
  // anything.
  Auth unconfigured;
  result = auth_request(unconfigured, "recover", Json::object());
  EXPECT_EQ(result.error(), (AccountError{"notConfigured", kNotConfiguredMessage}));
}

TEST_F(AccountServerTest, SignUpSendsTheExactBodyAndWaitsForTheCode) {
  auto app = this->app();
  // The name and email arrive padded and leave trimmed, while the password goes out with its
  // spaces. acceptTerms travels as the string "true".
  auto result = app->call("auth_sign_up", {{"fullName", "  Ana Putri "}, {"email", " ana@example.com "},
                                           {"password", " secret1 "}, {"acceptTerms", true}, {"language", "ID"}});
  ASSERT_TRUE(result) << result.error().dump();
  EXPECT_EQ(result->dump(), R"({"needsCode":true,"account":null})");
  Json sent = server_->requests().back();
  EXPECT_EQ(sent["target"], "/auth/v1/signup");
  EXPECT_EQ(sent["headers"]["apikey"], server_->key());
  // There is no session yet, so only the apikey header is set and there is no authorization
  // header.
  EXPECT_EQ(sent["headers"]["authorization"], nullptr);
  EXPECT_EQ(sent["body"],
            R"({"data":{"full_name":"Ana Putri","language":"en","terms_accepted":"true","terms_version":"2026-11-04"},)"
            R"("email":"ana@example.com","password":" secret1 "})");
  // Sign-up alone keeps no session until the code is confirmed.
  EXPECT_FALSE(auth->session);

  // The printed code signs the new account in and keeps the session.
  auto account = app->call("auth_verify_email",
                           {{"email", "ana@example.com"}, {"code", " " + server_->code_for("ana@example.com", "signup")}});
  ASSERT_TRUE(account) << account.error().dump();
  EXPECT_EQ((*account)["email"], "ana@example.com");
  EXPECT_EQ((*account)["fullName"], "Ana Putri");
  ASSERT_TRUE(stored_session());

  auto refused = app->call("auth_sign_up", {{"fullName", "A"}, {"email", "b@example.com"}, {"password", "secret1"},
                                            {"acceptTerms", false}, {"language", "id"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error()["code"], "termsRequired");
  // The two requests are the sign-up and the verification; terms not accepted are refused locally.
  EXPECT_EQ(server_->requests().size(), 2u);  // nothing sent for the refused one
}

TEST_F(AccountServerTest, SignInWithoutRememberKeepsTheSessionInMemoryOnly) {
  auto app = this->app();
  // A stale entry is already in the keychain before the run.
  keychain->set(kKeychainService, kSessionEntry, "old");
  app->call("auth_sign_up", {{"fullName", "B"}, {"email", "b@example.com"}, {"password", "secret1"},
                             {"acceptTerms", true}, {"language", "en"}});
  app->call("auth_verify_email", {{"email", "b@example.com"}, {"code", server_->code_for("b@example.com", "signup")}});
  auto wrong = app->call("auth_sign_in", {{"email", "b@example.com"}, {"password", "secret2"}, {"remember", false}});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error()["code"], "invalidCredentials");
  // The email is still matched despite its leading space.
  auto signed_in = app->call("auth_sign_in", {{"email", " b@example.com"}, {"password", "secret1"}, {"remember", false}});
  ASSERT_TRUE(signed_in) << signed_in.error().dump();
  // Without remember, the stale entry is removed and nothing new is stored, yet auth_session still
  // answers from memory.
  EXPECT_FALSE(stored_session());
  EXPECT_EQ((*app->call("auth_session"))["email"], "b@example.com");
}

TEST_F(AccountServerTest, AccessTokensAreReusedUntilSixtySecondsBeforeExpiry) {
  const std::uint64_t now = 1'800'000'000;
  auth->clock = [now] { return now; };
  // With 61 seconds left the token is reused; with 60 it is refreshed, so a refresh happens once
  // at most 60 seconds remain.
  for (auto [left, refreshes] : std::vector<std::pair<std::uint64_t, bool>>{{61, false}, {60, true}}) {
    // The server is reset for each case, so the request count covers only that case.
    server_->reset();
    {
      // install_session needs the session lock held, and the block releases the lock before a
      // token is asked for.
      SessionLock lock(auth->session_mutex);
      ASSERT_TRUE(install_session(*auth, lock, token_reply("old-access", "old-refresh", now + left), true));
    }
    // The match limits this reply to the refresh request.
    server_->script({{"match", "grant_type=refresh_token"}, {"body", token_reply("new-access", "new-refresh", now + 3600)}});
    auto token = valid_access_token(*auth);
    ASSERT_TRUE(token);
    EXPECT_EQ(*token, refreshes ? "new-access" : "old-access") << left;
    EXPECT_EQ(server_->requests().size(), refreshes ? 1u : 0u);
  }
  // The last request is the refresh from the 60-second case. It spent the old refresh token and
  // stored the new one.
  Json sent = server_->requests().back();
  EXPECT_EQ(sent["target"], "/auth/v1/token?grant_type=refresh_token");
  EXPECT_EQ(sent["body"], R"({"refresh_token":"old-refresh"})");
  EXPECT_THAT(*stored_session(), ::testing::HasSubstr("new-refresh"));
}

TEST_F(AccountServerTest, ConcurrentCallersShareOneRefresh) {
  const std::uint64_t now = 1'800'000'000;
  auth->clock = [now] { return now; };
  {
    SessionLock lock(auth->session_mutex);
    ASSERT_TRUE(install_session(*auth, lock, token_reply("a", "r", now + 10), true));
  }
  // The refresh reply is held for 200 ms, so all six callers overlap with it. One request and six
  // fresh tokens show that they all waited on a single refresh.
  server_->script({{"match", "grant_type=refresh_token"}, {"body", token_reply("fresh", "r2", now + 3600)}, {"delayMs", 200}});
  std::vector<std::thread> callers;
  std::atomic<int> fresh{0};
  for (int i = 0; i < 6; ++i)
    callers.emplace_back([&] {
      if (auto token = valid_access_token(*auth); token && *token == "fresh") ++fresh;
    });
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(fresh.load(), 6);
  EXPECT_EQ(server_->requests().size(), 1u);
}

TEST_F(AccountServerTest, ARefusedRefreshEndsTheSessionOtherFailuresKeepIt) {
  const std::uint64_t now = 1'800'000'000;
  auth->clock = [now] { return now; };
  auto install = [&] {
    SessionLock lock(auth->session_mutex);
    ASSERT_TRUE(install_session(*auth, lock, token_reply("a", "r", now + 5), true));
  };
  install();
  // A server error is not a refusal: the session stays both in memory and in the keychain.
  server_->script({{"status", 503}, {"body", {{"msg", "down"}}}});
  EXPECT_EQ(valid_access_token(*auth).error().code, "server");
  EXPECT_TRUE(auth->session);
  EXPECT_TRUE(stored_session());

  // A refusal of the refresh token ends the session and clears the stored one.
  server_->script({{"status", 400}, {"body", {{"error_code", "refresh_token_not_found"}}}});
  EXPECT_EQ(valid_access_token(*auth).error().code, "signedOut");
  EXPECT_FALSE(auth->session);
  EXPECT_FALSE(stored_session());

  install();
  // When the stored session cannot be cleared, the keychain's error is answered in place of
  // signedOut.
  keychain->fail_with("locked");
  server_->script({{"status", 400}, {"body", {{"error_code", "refresh_token_already_used"}}}});
  EXPECT_EQ(valid_access_token(*auth).error(), (AccountError{"keychain", "locked"}));
}

// Once the server has confirmed, a keychain that cannot keep the session must
// not turn the spent code or password into a failure.
TEST_F(AccountServerTest, AConfirmedSignInHoldsForTheRunWhenTheKeychainFails) {
  struct Case {
    std::string name;
    std::function<Json(testing::TestApp&, const std::string& email)> confirm;
  };
  const std::vector<Case> cases = {
      {"verification",
       [](testing::TestApp& app, const std::string& email) {
         return *app.call("auth_verify_email", {{"email", email}, {"code", server_->code_for(email, "signup")}});
       }},
      {"sign-in",
       [](testing::TestApp& app, const std::string& email) {
         return *app.call("auth_sign_in", {{"email", email}, {"password", "secret1"}, {"remember", true}});
       }},
      {"password reset",
       [](testing::TestApp& app, const std::string& email) {
         EXPECT_TRUE(app.call("auth_request_password_reset", {{"email", email}}));
         return *app.call("auth_reset_password",
                          {{"email", email}, {"code", server_->code_for(email, "recovery")}, {"password", "secret2"}});
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets its own keychain and Auth, assigned to the fixture before app() so that the
    // app manages them.
    auth = test_auth(server_->url(), server_->key(), keychain = std::make_shared<MemoryKeychain>());
    auto app = this->app();
    const std::string email = "kc" + std::to_string(++n) + "@example.com";
    ASSERT_TRUE(app->call("auth_sign_up", {{"fullName", "K"}, {"email", email}, {"password", "secret1"},
                                           {"acceptTerms", true}, {"language", "en"}}));
    // For sign-in and reset, the account is first verified and then signed out, so the confirming
    // call itself makes the session.
    if (c.name != "verification") {
      ASSERT_TRUE(app->call("auth_verify_email", {{"email", email}, {"code", server_->code_for(email, "signup")}}));
      ASSERT_TRUE(app->call("auth_sign_out"));
    }
    // The keychain starts failing just before the confirming call.
    keychain->fail_with("Cannot create an item in a locked collection");
    Json account = c.confirm(*app, email);
    EXPECT_EQ(account["email"], email) << c.name;
    // notRemembered tells the interface that the session lasts only for this run.
    EXPECT_EQ(account["notRemembered"], true) << c.name;
    // Signed in for this run: the session is in memory, not read back from the keychain.
    auto session = app->call("auth_session");
    ASSERT_TRUE(session) << c.name << ": " << session.error().dump();
    EXPECT_EQ((*session)["email"], email) << c.name;
    keychain->fail_with("");
    // The session was never written to the keychain.
    EXPECT_FALSE(stored_session()) << c.name;
  }

  // A kept keychain answers the plain account.
  auth = test_auth(server_->url(), server_->key(), keychain = std::make_shared<MemoryKeychain>());
  auto app = this->app();
  ASSERT_TRUE(app->call("auth_sign_up", {{"fullName", "K"}, {"email", "kept@example.com"}, {"password", "secret1"},
                                         {"acceptTerms", true}, {"language", "en"}}));
  auto kept = app->call("auth_verify_email",
                        {{"email", "kept@example.com"}, {"code", server_->code_for("kept@example.com", "signup")}});
  ASSERT_TRUE(kept);
  // When the keychain keeps the session, the key is absent rather than false.
  EXPECT_FALSE(kept->contains("notRemembered"));
}

// Sign-out always ends the session of the run. With no secret store at all
// nothing was remembered, so it is a plain success; a store that is there but
// refuses may still hold the session for the next start, so that is reported.
TEST_F(AccountServerTest, SignOutWithoutASecretStoreSucceedsAndARefusingOneIsReported) {
  struct Case {
    std::string name;
    bool absent;
    bool remembered;  // kept before the store went away or began to refuse
    bool signs_out;
  };
  const std::vector<Case> cases = {
      {"no store, session of this run only", true, false, true},
      {"no store, after a remembered sign-in", true, true, true},
      {"store refusing, session of this run only", false, false, false},
      {"store refusing, after a remembered sign-in", false, true, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    auth = test_auth(server_->url(), server_->key(), keychain = std::make_shared<MemoryKeychain>());
    auto app = this->app();
    const std::string email = "out" + std::to_string(++n) + "@example.com";
    ASSERT_TRUE(app->call("auth_sign_up", {{"fullName", "O"}, {"email", email}, {"password", "secret1"},
                                           {"acceptTerms", true}, {"language", "en"}}));
    // A session of this run only: the store goes away before verification, so nothing is written.
    if (!c.remembered) keychain->go_absent("Cannot autolaunch D-Bus without X11 $DISPLAY");
    ASSERT_TRUE(app->call("auth_verify_email", {{"email", email}, {"code", server_->code_for(email, "signup")}}));
    // Absent means there is no store at all; refusing means a store that fails its calls, here
    // with this delete error.
    if (c.absent) keychain->go_absent("Cannot autolaunch D-Bus without X11 $DISPLAY");
    else keychain->fail_with("Cannot delete an item in a locked collection");

    auto out = app->call("auth_sign_out");
    // Only an absent store lets sign-out succeed, whether or not a session was remembered before.
    if (c.signs_out) {
      EXPECT_TRUE(out) << c.name << ": " << out.error().dump();
    } else {
      ASSERT_FALSE(out) << c.name;
      EXPECT_EQ(out.error()["code"], "keychain") << c.name;
      EXPECT_EQ(out.error()["message"], "Cannot delete an item in a locked collection") << c.name;
    }
    // The session of the run has ended either way, and the server was told.
    EXPECT_FALSE(auth->session) << c.name;
    // Logout goes to the server with scope=local in every case.
    EXPECT_EQ(server_->requests().back()["target"], "/auth/v1/logout?scope=local") << c.name;
    EXPECT_FALSE(app->call("auth_session")) << c.name;
  }
}

TEST_F(AccountServerTest, ARefreshWhileTheKeychainFailsKeepsTheNewTokens) {
  const std::uint64_t now = 1'800'000'000;
  auth->clock = [now] { return now; };
  {
    SessionLock lock(auth->session_mutex);
    ASSERT_TRUE(install_session(*auth, lock, token_reply("old-access", "old-refresh", now + 5), true));
  }
  // The keychain refuses to store the new tokens during the refresh.
  keychain->fail_with("locked");
  server_->script({{"match", "grant_type=refresh_token"}, {"body", token_reply("new-access", "new-refresh", now + 3600)}});
  auto token = valid_access_token(*auth);
  ASSERT_TRUE(token) << token.error().message;
  EXPECT_EQ(*token, "new-access");
  // The spent refresh token is never offered again.
  EXPECT_EQ(valid_access_token(*auth).value_or(""), "new-access");
  EXPECT_EQ(server_->requests().size(), 1u);
}

TEST_F(AccountServerTest, SessionOfflineAnswersTheLastKnownAccount) {
  // A remembered session holding only a refresh token and the account's id and email, with no
  // name.
  SavedSession saved{"kept-refresh", {"0b7f0c4e-5a6b-4c8d-9e0f-1a2b3c4d5e6f", "k@example.com", std::nullopt}};
  keychain->set(kKeychainService, kSessionEntry, saved_session_text(saved));
  // Pointing the server at a closed port means the session check cannot reach it.
  auth->server->base_url = "http://127.0.0.1:" + std::to_string(testing::closed_loopback_port());
  auto app = this->app();
  auto result = app->call("auth_session");
  ASSERT_TRUE(result) << result.error().dump();
  // While offline, the saved account is answered as it was kept, with fullName null, and the
  // stored session stays.
  EXPECT_EQ(result->dump(), R"({"id":"0b7f0c4e-5a6b-4c8d-9e0f-1a2b3c4d5e6f","email":"k@example.com","fullName":null})");
  EXPECT_TRUE(stored_session());

  // The server refusing the kept token signs out.
  auth->server->base_url = server_->url();
  auto signed_out = app->call("auth_session");
  ASSERT_TRUE(signed_out);
  EXPECT_TRUE(signed_out->is_null());
  EXPECT_FALSE(stored_session());
  EXPECT_TRUE(app->call("auth_session")->is_null());
}

TEST_F(AccountServerTest, ResetPasswordKeepsTheRecoverySessionWhenTheChangeIsRefused) {
  auto app = this->app();
  app->call("auth_sign_up", {{"fullName", "C"}, {"email", "c@example.com"}, {"password", "secret1"},
                             {"acceptTerms", true}, {"language", "en"}});
  app->call("auth_verify_email", {{"email", "c@example.com"}, {"code", server_->code_for("c@example.com", "signup")}});
  // Now signed out, so only the recovery code can make a session.
  ASSERT_TRUE(app->call("auth_sign_out"));
  EXPECT_FALSE(stored_session());
  ASSERT_TRUE(app->call("auth_request_password_reset", {{"email", "c@example.com"}}));
  // Resetting to the current password is refused as samePassword.
  auto same = app->call("auth_reset_password", {{"email", "c@example.com"},
                                                {"code", server_->code_for("c@example.com", "recovery")},
                                                {"password", "secret1"}});
  ASSERT_FALSE(same);
  EXPECT_EQ(same.error()["code"], "samePassword");
  // The session from the recovery code stays after the refused change.
  EXPECT_EQ((*app->call("auth_session"))["email"], "c@example.com");
}

TEST_F(AccountServerTest, DeletingTheAccountEndsTheSession) {
  auto app = this->app();
  // Without a session, the delete is refused locally and nothing is sent.
  auto none = app->call("auth_delete_account");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), account_error_to_json({"signedOut", "Not signed in."}));
  EXPECT_EQ(server_->requests().size(), 0u);

  app->call("auth_sign_up", {{"fullName", "D"}, {"email", "d@example.com"}, {"password", "secret1"},
                             {"acceptTerms", true}, {"language", "en"}});
  auto account = app->call("auth_verify_email", {{"email", "d@example.com"}, {"code", server_->code_for("d@example.com", "signup")}});
  ASSERT_TRUE(app->call("auth_delete_account"));
  EXPECT_FALSE(stored_session());
  EXPECT_TRUE(app->call("auth_session")->is_null());
  // Auth records the deleted account's id, which must match the id that verification answered.
  EXPECT_EQ(auth->deleted_account_id, (*account)["id"].get<std::string>());
  // The deleted account's credentials no longer sign in.
  auto again = app->call("auth_sign_in", {{"email", "d@example.com"}, {"password", "secret1"}, {"remember", true}});
  EXPECT_EQ(again.error()["code"], "invalidCredentials");
}

}  // namespace
}  // namespace fq
