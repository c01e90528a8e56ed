// Google sign-in with a scripted browser against the development account server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fstream>
#include <future>
#include <netinet/in.h>
#include <regex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "oauth/browser_sign_in.hpp"
#include "oauth/pkce.hpp"
#include "support/dev_account_server.hpp"
#include "support/scoped_env.hpp"
#include "support/test_app.hpp"

namespace fq {
namespace {

using testing::DevAccountServer;

// One raw request to the loopback listener; the reply's bytes as they came.
std::string raw_get(int port, const std::string& target) {
  // Opens a TCP connection to the loopback port and sends a minimal request; the loop reads until
  // the listener closes the connection, so the reply is complete and its exact bytes can be
  // compared.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    // Returned as the reply so a failed connection shows up in the comparison rather than as a
    // crash.
    return "connect failed";
  }
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ::send(fd, request.data(), request.size(), 0);
  std::string reply;
  char buffer[4096];
  for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<size_t>(got));
  ::close(fd);
  return reply;
}

// Plays the browser: follows the authorize page's consent link, asks the
// listener for a tab icon first, then delivers the redirect.
class ScriptedBrowser final : public Opener {
 public:
  // Allow and Deny follow the consent page with that decision; Idle only reports the address and
  // never calls back.
  enum class Mode { Allow, Deny, Idle };
  explicit ScriptedBrowser(Mode mode) : mode_(mode) {}
  // Joins the browse thread so it cannot keep writing the reply strings after the object is gone.
  ~ScriptedBrowser() override {
    if (thread_.joinable()) thread_.join();
  }

  std::expected<void, std::string> open_url(const std::string& url) override {
    // A promise can be fulfilled only once, so each instance serves a single open_url call.
    opened_.set_value(url);
    if (mode_ == Mode::Idle) return {};
    open_by_hand(url);
    return {};
  }
  // The trader opening the address in a browser of their own.
  void open_by_hand(const std::string& url) {
    // Browsing runs on its own thread because the sign-in call blocks while waiting for the
    // callback.
    thread_ = std::thread([this, url] { browse(url); });
  }
  std::expected<void, std::string> reveal(const std::filesystem::path&) override { return {}; }

  std::future<std::string> opened() { return opened_.get_future(); }
  std::string favicon_reply, callback_reply;

 private:
  // Fetches the authorize page, pulls out its flow id, answers the development consent page, and
  // reads the loopback redirect from the Location header; any step that fails returns quietly and
  // leaves both replies empty.
  void browse(const std::string& authorize) {
    auto client = *HttpClient::create();
    auto page = client->send({"GET", authorize, {}, std::nullopt});
    std::smatch flow;
    if (!page || !std::regex_search(page->body, flow, std::regex("flow=([A-Za-z0-9_-]+)"))) return;
    // The server's base address is everything before the "/auth/v1/" path.
    const std::string base = authorize.substr(0, authorize.find("/auth/v1/"));
    auto consent = client->send({"GET",
                                 base + "/auth/v1/dev-consent?flow=" + flow[1].str() +
                                     (mode_ == Mode::Allow ? "&decision=allow&email=g%40example.com&name=Gita" : "&decision=deny"),
                                 {}, std::nullopt});
    if (!consent) return;
    const std::string location = consent->header("location").value_or("");
    std::smatch port;
    // Captures the listener's port and the callback path, query included.
    if (!std::regex_search(location, port, std::regex("^http://127\\.0\\.0\\.1:(\\d+)(/.*)$"))) return;
    // The stray request is sent before the real one, so the listener must answer it without ending
    // its wait.
    favicon_reply = raw_get(std::stoi(port[1]), "/favicon.ico");
    callback_reply = raw_get(std::stoi(port[1]), port[2]);
  }

  Mode mode_;
  std::promise<std::string> opened_;
  std::thread thread_;
};

class BrowserSignInTest : public ::testing::Test {
 protected:
  // A single development server is shared by the whole suite and reset before each test.
  static void SetUpTestSuite() { server_ = new DevAccountServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    server_->reset();
    // Every test signs in against this server, with a fresh in-memory keychain and a fresh HTTP
    // client.
    auth->server = server_config_from_build(server_->url(), server_->key());
    auth->session_store = std::make_shared<KeychainSessionStore>(keychain);
    auth->client = *HttpClient::create({std::chrono::seconds(5), std::chrono::seconds(2)});
  }

  static DevAccountServer* server_;
  std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
  std::shared_ptr<Auth> auth = std::make_shared<Auth>();
  OAuthWait wait;
};

DevAccountServer* BrowserSignInTest::server_ = nullptr;

TEST_F(BrowserSignInTest, TheCallbackSignsInAfterAStrayRequest) {
  ScriptedBrowser browser(ScriptedBrowser::Mode::Allow);
  auto opened = browser.opened();
  auto account = browser_sign_in(*auth, wait, browser);
  ASSERT_TRUE(account) << account.error().message;
  EXPECT_EQ(account->account.email, "g@example.com");
  EXPECT_EQ(account->account.full_name, "Gita");
  // The listener replies to a path it does not handle with an empty 404 and closes the connection.
  EXPECT_EQ(browser.favicon_reply, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(browser.callback_reply, callback_answer());
  // The Content-Length header must agree with the callback page's 314 bytes.
  EXPECT_EQ(kCallbackPage.size(), 314u);
  EXPECT_THAT(callback_answer(), ::testing::HasSubstr("Content-Length: 314\r\n"));

  const std::string url = opened.get();
  // The redirect goes to a loopback listener on any port; an unpadded base64url SHA-256 digest is
  // 43 characters long.
  EXPECT_THAT(url, ::testing::MatchesRegex(server_->url() +
                                           "/auth/v1/authorize\\?provider=google&redirect_to=http%3A%2F%2F127\\.0\\.0\\.1%3A[0-9]+"
                                           "%2Fauth%2Fcallback&code_challenge=[A-Za-z0-9_-]{43}&code_challenge_method=s256"));
  EXPECT_TRUE(keychain->peek(kKeychainService, kSessionEntry));  // always kept
  // The cancel slot is cleared once the sign-in ends.
  EXPECT_FALSE(wait.cancel);
  Json requests = server_->requests();
  // The last server call made during sign-in accepts the terms.
  EXPECT_EQ(requests.back()["target"], "/functions/v1/accept-terms");
  EXPECT_EQ(requests.back()["body"], R"({"version":"2026-11-04"})");
}

TEST(ProofKeyTest, VerifierAndChallengeHaveTheirStandardForm) {
  EXPECT_EQ(code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  const std::string verifier = make_code_verifier();
  // Two runs of 32 hex digits, each shaped like a version-4 UUID without hyphens, giving 64
  // characters in total.
  EXPECT_THAT(verifier, ::testing::MatchesRegex("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}"));
}

TEST_F(BrowserSignInTest, DeclinedConsentIsCancelled) {
  ScriptedBrowser browser(ScriptedBrowser::Mode::Deny);
  auto result = browser_sign_in(*auth, wait, browser);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), (AccountError{"cancelled", "The user denied access"}));
}

TEST_F(BrowserSignInTest, ASecondSignInCancelsTheFirstAndStaysCancellable) {
  ScriptedBrowser first_browser(ScriptedBrowser::Mode::Idle), second_browser(ScriptedBrowser::Mode::Idle);
  auto first_opened = first_browser.opened();
  auto first = std::async(std::launch::async, [&] { return browser_sign_in(*auth, wait, first_browser); });
  // Waiting until the first sign-in has opened its browser ensures the second one starts while the
  // first is still waiting.
  first_opened.get();
  auto second_opened = second_browser.opened();
  auto second = std::async(std::launch::async, [&] { return browser_sign_in(*auth, wait, second_browser); });
  EXPECT_EQ(first.get().error(), (AccountError{"cancelled", "Cancelled."}));
  second_opened.get();
  // The first sign-in's ending left the newer one's signal in the slot.
  ASSERT_TRUE(wait.cancel);
  // Fires the cancel signal currently in the slot, which belongs to the second sign-in, and the
  // slot is then cleared.
  cancel_browser_sign_in(wait);
  EXPECT_EQ(second.get().error(), (AccountError{"cancelled", "Cancelled."}));
  EXPECT_FALSE(wait.cancel);
}

TEST_F(BrowserSignInTest, NoCallbackBeforeTheDeadlineTimesOut) {
  ScriptedBrowser browser(ScriptedBrowser::Mode::Idle);
  // Short time limits so the idle browser makes the sign-in time out quickly.
  auto result = browser_sign_in(*auth, wait, browser, {std::chrono::milliseconds(200), std::chrono::milliseconds(100)});
  EXPECT_EQ(result.error(), (AccountError{"timedOut", "No answer from the browser."}));
}

// A fake xdg-open first on PATH, running `body` (shell) with the URL as $1;
// @GATE@ in it names a file that release() creates, for the script to wait on.
class FakeXdgOpen {
 public:
  // Puts a temporary folder first on PATH for the object's lifetime; every @GATE@ is replaced by
  // the gate file's path, and 6 is the length of "@GATE@".
  explicit FakeXdgOpen(std::string body) : path_("PATH", bin_.path().string() + ":/usr/bin:/bin") {
    const std::string gate = (bin_.path() / "go").string();
    for (std::size_t at; (at = body.find("@GATE@")) != std::string::npos;) body.replace(at, 6, gate);
    std::ofstream(bin_.path() / "xdg-open") << "#!/bin/sh\n" << body << "\n";
    // owner_all includes execute permission, which the shell script needs in order to run.
    std::filesystem::permissions(bin_.path() / "xdg-open", std::filesystem::perms::owner_all);
  }
  // Creating the gate file ends the script's waiting loop.
  void release() const { std::ofstream(bin_.path() / "go").put('\n'); }

 private:
  // Declared before path_ because members are built in declaration order and path_'s initializer
  // reads bin_.path().
  testing::TempDir bin_;
  testing::ScopedEnv path_;
};

// The address is offered as soon as it is built, whatever the opener does, so
// the trader can always open it by hand; the opener's failure is added to it
// when it comes, within the grace or long after it. Opening the address by
// hand then completes the sign-in.
TEST_F(BrowserSignInTest, TheAddressIsOfferedAtOnceAndAnOpenersFailureIsAddedWheneverItComes) {
  using std::chrono::milliseconds;
  struct Case {
    std::string name;
    std::string script;
    milliseconds grace;
    bool gated;  // the script waits at @GATE@, released once the address is offered
    std::optional<std::string> failure;  // @URL@ stands for the address
  };
  const std::string wait_at_gate = "while [ ! -e @GATE@ ]; do sleep 0.05; done\n";
  const std::vector<Case> cases = {
      {"fails at once", "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3", kOpenerGrace, false,
       "xdg-open: no method available for opening '@URL@'"},
      // A long grace: the address can only have come while the opener still ran.
      {"hangs", wait_at_gate, std::chrono::minutes(10), true, std::nullopt},
      {"exits 0 without opening anything", "exit 0", kOpenerGrace, false, std::nullopt},
      {"fails after its grace", wait_at_gate + "echo '/usr/bin/xdg-open: 882: www-browser: not found' >&2\nexit 4",
       milliseconds(50), true, "/usr/bin/xdg-open: 882: www-browser: not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeXdgOpen xdg_open(c.script);
    DesktopOpener opener(c.grace);

    // Asked for before the sign-in has started, as the page may.
    auto early = std::async(std::launch::async, [&] { return await_browser_hand_off(wait, std::chrono::seconds(30)); });
    auto sign_in = std::async(std::launch::async, [&] { return browser_sign_in(*auth, wait, opener); });
    auto first = early.get();
    // Released only after the address has arrived, so the gated scripts are certainly still
    // running at that moment.
    xdg_open.release();
    ASSERT_TRUE(first);
    EXPECT_THAT(first->url, ::testing::StartsWith(server_->url() + "/auth/v1/authorize?provider=google&redirect_to="));
    if (c.gated) EXPECT_EQ(first->error, std::nullopt);

    std::optional<BrowserHandOff> last = first;
    if (c.failure) {
      std::string expected = *c.failure;
      // 5 is the length of "@URL@", replaced by the address that was actually offered.
      if (auto at = expected.find("@URL@"); at != std::string::npos) expected.replace(at, 5, first->url);
      // The failure came with the address or comes after it.
      if (!last->error) last = await_browser_hand_off(wait, std::chrono::seconds(30), last);
      ASSERT_TRUE(last);
      EXPECT_EQ(last->url, first->url);
      EXPECT_EQ(last->error, expected);
    } else {
      EXPECT_EQ(first->error, std::nullopt);
      // Nothing new comes while it waits.
      EXPECT_EQ(await_browser_hand_off(wait, milliseconds(300), first), std::nullopt);
    }
    EXPECT_EQ(await_browser_hand_off(wait), last);  // asked again while it waits

    ScriptedBrowser by_hand(ScriptedBrowser::Mode::Allow);
    // Opening the address by hand completes the sign-in, whatever the desktop opener did.
    by_hand.open_by_hand(first->url);
    auto account = sign_in.get();
    ASSERT_TRUE(account) << account.error().message;
    EXPECT_EQ(account->account.email, "g@example.com");
    // The hand-off slot is cleared once the sign-in finishes.
    EXPECT_FALSE(wait.hand_off);
  }
}

TEST_F(BrowserSignInTest, AHandOffAskedForEndsWithASignInThatEndsBeforeOpening) {
  // The provider check answers late, so the hand-off is asked for while it runs.
  server_->script({{"match", "/auth/v1/settings"}, {"body", Json{{"external", {{"google", false}}}}}, {"delayMs", 300}});
  testing::RecordingOpener opener;
  auto sign_in = std::async(std::launch::async, [&] { return browser_sign_in(*auth, wait, opener); });
  {
    std::unique_lock lock(wait.mutex);
    // A set cancel slot shows the sign-in has started, while the delayed settings answer keeps it
    // from opening a browser.
    wait.changed.wait(lock, [&] { return wait.cancel != nullptr; });
  }
  // The long limit shows the wait ends because the sign-in ended, not because time ran out.
  EXPECT_EQ(await_browser_hand_off(wait, std::chrono::minutes(10)), std::nullopt);
  EXPECT_EQ(sign_in.get().error().code, "providerDisabled");
}

TEST_F(BrowserSignInTest, AProviderThatIsOffOpensNoBrowser) {
  // The provider flag set to false, a missing provider entry, and a body that is not an object all
  // count as disabled.
  for (Json settings : {Json{{"external", {{"google", false}}}}, Json{{"external", Json::object()}}, Json("x")}) {
    server_->script({{"match", "/auth/v1/settings"}, {"body", settings}});
    testing::RecordingOpener opener;
    auto result = browser_sign_in(*auth, wait, opener);
    EXPECT_EQ(result.error(), (AccountError{"providerDisabled", "google sign-in is not enabled on the server."}));
    EXPECT_TRUE(opener.opened.empty());
  }
}

TEST(CallbackQueryTest, ReadsTheFirstParameterFormDecoded) {
  // Both "+" and "%20" decode to a space.
  EXPECT_EQ(query_param("/auth/callback?error=access_denied&error_description=User+said%20no", "error_description"),
            "User said no");
  // Only the first occurrence counts, even when its value is empty.
  EXPECT_EQ(query_param("/auth/callback?code=&code=2", "code"), "");
  // A key with no "=" reads as an empty value, while a missing key gives nullopt.
  EXPECT_EQ(query_param("/auth/callback?flag&code=1", "flag"), "");
  EXPECT_EQ(query_param("/auth/callback", "code"), std::nullopt);
  // The target is the second token of the request line; a line with no target gives nullopt.
  EXPECT_EQ(request_target("GET /auth/callback?code=1 HTTP/1.1\r\nHost: x"), "/auth/callback?code=1");
  EXPECT_EQ(request_target("GET\r\n"), std::nullopt);
}

}  // namespace
}  // namespace fq
