/*
 * Runs a browser sign-in from start to finish. It checks that the server enables the provider,
 * binds a loopback listener, publishes the authorize address and asks the opener to open it. It
 * then waits for one callback that carries a code and trades that code, with the PKCE verifier,
 * for a session. An OAuthWait slot, shared with the other commands, holds the running sign-in's
 * cancel signal and its hand-off. browser_sign_in takes the slot before run_flow starts and gives
 * it up afterwards only if no newer sign-in has taken it; await_browser_hand_off blocks on the
 * slot's condition variable until a new hand-off appears or that sign-in ends.
 */
#include "oauth/browser_sign_in.hpp"

#include <fmt/format.h>
#include <functional>
#include <iostream>
#include <mutex>

#include "oauth/pkce.hpp"
#include "platform/services.hpp"

namespace fq {

namespace {

constexpr const char* kProvider = "google";
constexpr const char* kTermsVersion = "2026-11-04";

AccountError error(std::string code, std::string message) { return {std::move(code), std::move(message)}; }

// Asks the server's settings endpoint whether the provider is switched on. Only a transport
// failure is an error ("offline"); an unparseable body, a missing "external" object or a flag that
// is not a boolean all count as disabled.
AccountResult<bool> provider_enabled(Auth& auth) {
  OutgoingRequest request;
  request.method = "GET";
  request.url = auth.server->base_url + "/auth/v1/settings";
  request.headers.emplace_back("apikey", auth.server->publishable_key);
  auto reply = auth.client->send(request);
  if (!reply) return std::unexpected(error("offline", reply.error()));
  // Parsing without exceptions yields a discarded value on bad text, which is not an object and so
  // reads as disabled.
  Json body = Json::parse(reply->body, nullptr, false);
  if (!body.is_object()) return false;
  auto external = body.find("external");
  if (external == body.end() || !external->is_object()) return false;
  auto google = external->find(kProvider);
  return google != external->end() && google->is_boolean() && google->get<bool>();
}

// What one connection to the listener brought: nothing usable (keep waiting),
// a code, or the end of the flow with an error.
struct CallbackOutcome {
  bool was_callback = false;
  std::string code;
  std::optional<AccountError> failure;
};

// Reads one request of at most 8192 bytes. Any target outside the callback path gets a 404 and an
// empty outcome, so run_flow keeps waiting. A callback gets the closing page before its query is
// read, so the tab shows it even when the query carries an error.
CallbackOutcome handle_connection(LoopbackConnection& connection, const BrowserSignInTimings& timings) {
  const std::string request = connection.read_once(8192, timings.read_wait);
  auto target = request_target(request);
  if (!target || !target->starts_with("/auth/callback")) {
    (void)connection.write_all(kNotFoundAnswer);
    return {};
  }
  (void)connection.write_all(callback_answer());
  connection.shutdown_sending();
  CallbackOutcome outcome{true, {}, std::nullopt};
  // A non-empty code wins over any error parameter; an empty code falls through to the error
  // cases.
  if (auto code = query_param(*target, "code"); code && !code->empty()) {
    outcome.code = *code;
    return outcome;
  }
  auto failure = query_param(*target, "error");
  auto description = query_param(*target, "error_description");
  // Neither code nor error gives "server". access_denied becomes "cancelled" and other errors
  // become "server", each using the description as the message when there is one; e.g.
  // ?error=server_error&error_description=boom gives server with "boom".
  if (!failure) outcome.failure = error("server", "The browser came back without a code.");
  else if (*failure == "access_denied") outcome.failure = error("cancelled", description.value_or("access_denied"));
  else outcome.failure = error("server", description.value_or(*failure));
  return outcome;
}

// Where an opener's failure goes while the sign-in that asked for it runs;
// one that comes after the flow ended is only logged.
struct LateOpenFailure {
  std::mutex mutex;
  std::function<void(const std::string&)> report;

  // Logs every failure, then forwards it under the lock, and only while report is set; the lock
  // keeps Stop from clearing report in the middle of a call.
  void told(const std::string& failure) {
    std::cerr << "Could not open the browser for Google sign-in: " << failure << std::endl;
    std::lock_guard lock(mutex);
    if (report) report(failure);
  }
  // Clears report when run_flow returns, so a failure the opener reports later cannot call
  // handed_off, whose captured references are gone by then.
  struct Stop {
    LateOpenFailure& target;
    ~Stop() {
      std::lock_guard lock(target.mutex);
      target.report = nullptr;
    }
  };
};

AccountResult<InstalledSession> run_flow(Auth& auth, const WakeSignal& cancel, Opener& opener,
                                         const BrowserSignInTimings& timings,
                                         const std::function<void(BrowserHandOff)>& handed_off) {
  // The provider check comes before the listener binds, so a disabled provider opens no port.
  if (!auth.server) return std::unexpected(error("notConfigured", kNotConfiguredMessage));
  auto enabled = provider_enabled(auth);
  if (!enabled) return std::unexpected(enabled.error());
  if (!*enabled)
    return std::unexpected(error("providerDisabled", fmt::format("{} sign-in is not enabled on the server.", kProvider)));

  auto listener = LoopbackListener::bind();
  if (!listener) return std::unexpected(error("server", listener.error()));
  const std::string verifier = make_code_verifier();
  // The redirect carries the port this listener was given, so the browser comes back to this
  // listener.
  const std::string redirect = fmt::format("http://127.0.0.1:{}/auth/callback", (*listener)->port());
  auto url = authorize_url(auth.server->base_url, kProvider, redirect, code_challenge(verifier));
  if (!url) return std::unexpected(error("server", url.error()));
  const auto deadline = std::chrono::steady_clock::now() + timings.deadline;
  // The address is offered at once, so the trader can open it by hand whatever
  // the opener does (it may fail only after its grace on a busy machine, or
  // succeed without opening anything). A failure, however late, is reported
  // and the sign-in goes on waiting for the callback.
  handed_off({*url, std::nullopt});
  // Shared so that the opener's callback keeps it alive past this function; report captures
  // handed_off by reference, and stop clears it on every return path.
  auto late = std::make_shared<LateOpenFailure>();
  late->report = [&, address = *url](const std::string& failure) { handed_off({address, failure}); };
  const LateOpenFailure::Stop stop{*late};
  auto opened = opener.open_url_watched(*url, [late](const std::string& failure) { late->told(failure); });
  // An immediate failure takes the same path as a late one, so both reach the hand-off.
  if (!opened) late->told(opened.error());

  std::string code;
  // Loops because a connection to another path ends with neither code nor failure. The deadline is
  // fixed once, before the loop, so such connections never extend it.
  while (code.empty()) {
    auto end = (*listener)->wait(deadline, cancel);
    if (!end) return std::unexpected(error("server", end.error()));
    if (*end == WaitEnd::TimedOut) return std::unexpected(error("timedOut", "No answer from the browser."));
    if (*end == WaitEnd::Signalled) return std::unexpected(error("cancelled", "Cancelled."));
    auto connection = (*listener)->accept();
    if (!connection) return std::unexpected(error("server", connection.error()));
    CallbackOutcome outcome = handle_connection(**connection, timings);
    if (outcome.failure) return std::unexpected(*outcome.failure);
    code = outcome.code;
  }

  // Any grant error is returned as it is, before the terms request.
  auto account = sign_in_with_grant(auth, "token?grant_type=pkce",
                                    Json{{"auth_code", code}, {"code_verifier", verifier}}, /*remember=*/true);
  if (!account) return account;

  // Accepting the terms is best effort: a failed call or a status other than 200 is only logged,
  // and the session is still returned.
  auto terms = function_request(auth, "accept-terms", Json{{"version", kTermsVersion}});
  if (!terms) std::cerr << "accept-terms: " << account_error_debug(terms.error()) << std::endl;
  else if (terms->status != 200)
    std::cerr << "accept-terms: HTTP " << terms->status << " " << terms->body.dump() << std::endl;
  return account;
}

}  // namespace

AccountResult<InstalledSession> browser_sign_in(Auth& auth, OAuthWait& wait, Opener& opener,
                                                const BrowserSignInTimings& timings) {
  // Each call makes its own signal. A previous sign-in still in the slot is notified, so its wait
  // ends as cancelled, and its hand-off is dropped before waiters wake.
  auto cancel = std::make_shared<WakeSignal>();
  {
    std::lock_guard lock(wait.mutex);
    if (wait.cancel) wait.cancel->notify();
    wait.cancel = cancel;
    wait.hand_off.reset();
  }
  wait.changed.notify_all();
  // Writes only while this call still owns the slot, so a replaced sign-in cannot overwrite the
  // newer one's hand-off.
  auto handed_off = [&](BrowserHandOff hand_off) {
    {
      std::lock_guard lock(wait.mutex);
      if (wait.cancel == cancel) wait.hand_off = std::move(hand_off);
    }
    wait.changed.notify_all();
  };
  auto result = run_flow(auth, *cancel, opener, timings, handed_off);
  {
    // A newer sign-in may own the slot by now; its signal must stay reachable.
    std::lock_guard lock(wait.mutex);
    // Ownership is the identity of the shared signal pointer, not its state.
    if (wait.cancel == cancel) {
      wait.cancel.reset();
      wait.hand_off.reset();
    }
  }
  wait.changed.notify_all();
  return result;
}

// Empties the slot whoever owns it. The signalled flow then finds the slot no longer its own and
// leaves it alone when it ends.
void cancel_browser_sign_in(OAuthWait& wait) {
  {
    std::lock_guard lock(wait.mutex);
    if (wait.cancel) wait.cancel->notify();
    wait.cancel.reset();
    wait.hand_off.reset();
  }
  wait.changed.notify_all();
}

// A hand-off is news only while a sign-in holds the slot and the hand-off differs from known in
// url or error. seen pins the first sign-in observed: if the slot empties after that, the call
// returns none. If no sign-in was running at the start, the next one to start is adopted. A newer
// sign-in replacing seen keeps the wait going, and its hand-off counts as news.
std::optional<BrowserHandOff> await_browser_hand_off(OAuthWait& wait, std::chrono::milliseconds patience,
                                                     const std::optional<BrowserHandOff>& known) {
  const auto until = std::chrono::steady_clock::now() + patience;
  std::unique_lock lock(wait.mutex);
  std::shared_ptr<WakeSignal> seen = wait.cancel;
  auto news = [&] { return wait.cancel && wait.hand_off && wait.hand_off != known; };
  for (;;) {
    if (news()) return wait.hand_off;
    if (seen && !wait.cancel) return std::nullopt;  // it ended with nothing new
    if (!seen) seen = wait.cancel;
    // After a timeout, news is checked once more, so a hand-off that arrived right at the deadline
    // is still returned.
    if (wait.changed.wait_until(lock, until) == std::cv_status::timeout && !news()) return std::nullopt;
  }
}

void register_oauth_commands(CommandTable& table) {
  table.add("auth_sign_in_google", CommandMode::Async, [](const CommandCall&, Services& services) -> CommandResult {
    auto installed = browser_sign_in(services.state().get<Auth>(), services.state().get<OAuthWait>(), services.opener());
    if (!installed) return std::unexpected(account_error_to_json(installed.error()));
    return installed_session_json(*installed);
  });
  table.add("auth_cancel_browser_sign_in", CommandMode::Async, [](const CommandCall&, Services& services) -> CommandResult {
    cancel_browser_sign_in(services.state().get<OAuthWait>());
    return ok();
  });
  table.add("auth_await_browser_hand_off", CommandMode::Async, [](const CommandCall& call, Services& services) -> CommandResult {
    // With the hand-off the page already shows, only a change of it is news.
    Args args(call.name, call.args);
    std::optional<BrowserHandOff> known;
    // known is built only when knownUrl is given; knownError alone is ignored.
    if (auto url = args.get_optional<std::string>("knownUrl"))
      known = BrowserHandOff{*url, args.get_optional<std::string>("knownError")};
    // Waits up to 30 seconds; when there is no news, the answer is ok() rather than an object with
    // empty fields.
    auto hand_off = await_browser_hand_off(services.state().get<OAuthWait>(), std::chrono::seconds(30), known);
    if (!hand_off) return ok();
    OrderedJson answer = OrderedJson::object();
    answer["url"] = hand_off->url;
    // error is null when the opener reported no failure.
    answer["error"] = hand_off->error ? OrderedJson(*hand_off->error) : OrderedJson(nullptr);
    return answer;
  });
}

}  // namespace fq
