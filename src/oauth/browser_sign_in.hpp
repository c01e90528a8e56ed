#pragma once
// Google sign-in through the system browser: the account server's authorize
// page, a loopback listener for the redirect back, and a PKCE code exchange.
#include <chrono>
#include <optional>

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

// The hand-off of the sign-in in progress, or of the next one to start
// within `patience`, once it is known and differs from `known` (so a caller
// holding the address learns of the opener's failure); none when that
// sign-in ends first.
std::optional<BrowserHandOff> await_browser_hand_off(OAuthWait& wait,
                                                     std::chrono::milliseconds patience = std::chrono::seconds(30),
                                                     const std::optional<BrowserHandOff>& known = std::nullopt);

// auth_sign_in_google, auth_cancel_browser_sign_in and auth_await_browser_hand_off.
void register_oauth_commands(CommandTable& table);

}  // namespace fq
