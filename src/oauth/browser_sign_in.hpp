#pragma once
// Google sign-in through the system browser: the account server's authorize
// page, a loopback listener for the redirect back, and a PKCE code exchange.
#include <chrono>

#include "account/auth_client.hpp"
#include "oauth/oauth_wait.hpp"
#include "platform/command.hpp"
#include "platform/opener.hpp"

namespace fq {

struct BrowserSignInTimings {
  std::chrono::milliseconds deadline{std::chrono::seconds(300)};  // from opening the browser
  std::chrono::milliseconds read_wait{std::chrono::seconds(5)};   // per connection
};

AccountResult<InstalledSession> browser_sign_in(Auth& auth, OAuthWait& wait, Opener& opener,
                                       const BrowserSignInTimings& timings = {});

// Signals the sign-in in progress, if any, and empties the slot.
void cancel_browser_sign_in(OAuthWait& wait);

// auth_sign_in_google and auth_cancel_browser_sign_in.
void register_oauth_commands(CommandTable& table);

}  // namespace fq
