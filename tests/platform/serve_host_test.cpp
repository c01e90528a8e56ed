// The browser host over real sockets: limits applied before a request is
// trusted, the bound on open connections, files streamed from disk.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "platform/serve_host.hpp"
#include "support/test_app.hpp"

namespace fq {
namespace {

using namespace std::chrono_literals;
using testing::TestApp;

// kKey is the path prefix every allowed request starts with. kLabel is the host label, so the
// accepted Host is "fq-test.localhost:<port>".
constexpr const char* kKey = "0123abcd";
constexpr const char* kLabel = "fq-test";

std::string app_host_of(std::uint16_t port) { return std::string(kLabel) + ".localhost:" + std::to_string(port); }

// Binds the IPv4 loopback with the port left at 0 from value-initialisation, so the kernel picks a
// free port; port_of reads it back in host byte order. The socket is handed to the host already
// listening.
int listening_socket() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, SOMAXCONN) != 0)
    throw std::runtime_error("no listening socket");
  return fd;
}

std::uint16_t port_of(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

// A plain client with a generous read limit: a server that never answers
// makes the read come back empty instead of hanging the test.
class Client {
 public:
  // The 10-second receive time-out is set before connecting. family picks between the IPv4 and
  // IPv6 loopback addresses built below.
  explicit Client(std::uint16_t port, int family = AF_INET) : fd_(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    timeval limit{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    v6.sin6_addr = in6addr_loopback;
    const int connected = family == AF_INET6 ? ::connect(fd_, reinterpret_cast<sockaddr*>(&v6), sizeof v6)
                                             : ::connect(fd_, reinterpret_cast<sockaddr*>(&v4), sizeof v4);
    if (connected != 0) throw std::runtime_error("cannot connect");
  }
  ~Client() { ::close(fd_); }

  void send(const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
      // MSG_NOSIGNAL makes a write to a closed connection return an error instead of raising
      // SIGPIPE, which would end the whole test process.
      const ssize_t n = ::send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;  // the server closed: what it answered is still readable
      sent += static_cast<std::size_t>(n);
    }
  }

  // One whole response (head and Content-Length body); empty on a time-out or close.
  std::string response() {
    // If the head never completes, whatever arrived is returned, which is empty on an immediate
    // time-out.
    while (buffer_.find("\r\n\r\n") == std::string::npos)
      if (!fill()) return take(buffer_.size());
    const auto head_end = buffer_.find("\r\n\r\n") + 4;
    // The length counts only when the header lies inside the head, not in a body. 16 is the length
    // of "Content-Length: ", and stoull stops at the "\r", so "Content-Length: 38\r\n" gives 38.
    // The match is case-sensitive.
    const auto at = buffer_.find("Content-Length: ");
    const std::size_t length = at < head_end ? std::stoull(buffer_.substr(at + 16)) : 0;
    while (buffer_.size() < head_end + length)
      if (!fill()) break;
    // A body cut short by a close returns what arrived. Bytes past this response stay in buffer_
    // for the next call, so answers sent back to back split correctly.
    return take(std::min(buffer_.size(), head_end + length));
  }

  // The status line and headers only, the body left unread.
  std::string head() {
    while (buffer_.find("\r\n\r\n") == std::string::npos)
      if (!fill()) return take(buffer_.size());
    return take(buffer_.find("\r\n\r\n") + 4);
  }

  // True when the server closed the connection (rather than the read timing out).
  bool closed_by_server() {
    // Discards whatever still arrives. recv returning 0 is an orderly close and ECONNRESET a
    // reset; a time-out or any other error gives false.
    for (;;) {
      char chunk[4096];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n == 0) return true;
      if (n < 0) return errno == ECONNRESET;
    }
  }

  void read_limit(std::chrono::milliseconds limit) {
    // Splits milliseconds into seconds and microseconds: 300ms gives {0, 300000}, and 10000ms
    // gives {10, 0}.
    timeval value{static_cast<time_t>(limit.count() / 1000), static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
  }

 private:
  bool fill() {
    // Uses a 64 KiB stack buffer per read and returns false on close, error or time-out, so
    // callers stop waiting.
    char chunk[64 * 1024];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  std::string take(std::size_t n) {
    std::string out = buffer_.substr(0, n);
    buffer_.erase(0, n);
    return out;
  }

  int fd_;
  std::string buffer_;
};

std::string status_of(const std::string& response) { return response.substr(0, response.find("\r\n")); }

std::string body_of(const std::string& response) {
  const auto at = response.find("\r\n\r\n");
  return at == std::string::npos ? "" : response.substr(at + 4);
}

std::string command_request(const std::string& name, const std::string& body = "{}", std::uint16_t port = 0) {
  const std::string host = app_host_of(port);
  return "POST /" + std::string(kKey) + "/ipc/" + name + " HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" +
         host + "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// VmRSS is given in kB and is scaled to bytes; the result is 0 when the line is absent.
std::size_t resident_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

// A command that holds its caller until the test lets it go.
struct Gate {
  // open releases every waiter, and waiting counts commands that have entered. Both change only
  // under mutex, and changed is notified on each change.
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int waiting = 0;
};

class ServeHostTest : public ::testing::Test {
 protected:
  // `bind`: the host binds a port of its own instead of serving on one handed to it.
  void start(ServeLimits limits = {}, bool bind = false) {
    // The TestApp gains two commands. test_wait, asynchronous, counts itself in and blocks until
    // the gate opens. test_length, synchronous, answers the byte size of its body.
    app_ = std::make_unique<TestApp>([this](AppBuilder& builder) {
      builder.invoke_handler([this](CommandTable& table) {
        table.add("test_wait", CommandMode::Async, [this](const CommandCall&, Services&) {
          std::unique_lock lock(gate_.mutex);
          ++gate_.waiting;
          gate_.changed.notify_all();
          gate_.changed.wait(lock, [this] { return gate_.open; });
          return ok();
        });
        table.add("test_length", CommandMode::Sync, [](const CommandCall& call, Services&) {
          return ok(Json(call.body.size()));
        });
      });
    });
    // Without bind, the host is handed a socket already listening, and its port is known at once.
    // With bind, the host chooses, and the port is read from options_ only after the host is up.
    if (!bind) options_.listen_fds = {listening_socket()};
    options_.key = kKey;
    options_.label = kLabel;
    options_.limits = limits;
    if (!bind) port_ = port_of(options_.listen_fds.front());
    // run_serve_host blocks until its loop ends, so it runs on its own thread, and its LoopEnd
    // lands in end_.
    thread_ = std::thread([this] { end_ = run_serve_host(*app_->app, options_); });
    // A host registered with the services marks the server as up. The loop polls every 10 ms for
    // up to 10 seconds, and the ASSERT fails the test if the host never appears.
    for (int i = 0; i < 1000 && app_->app->services().host() == nullptr; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_NE(app_->app->services().host(), nullptr);
    if (bind) port_ = options_.port;
  }

  void TearDown() override {
    // A test that never called start has no thread and nothing to stop.
    if (!thread_.joinable()) return;
    // The gate opens first so any blocked test_wait command returns. The restart request then ends
    // the loop, and the thread can be joined.
    open_gate();
    app_->app->services().host()->request_restart();
    thread_.join();
    // The sockets handed in are closed only once the host has stopped.
    for (int fd : options_.listen_fds) ::close(fd);
    app_.reset();  // its tasks end before the gate they wait on goes
  }

  void open_gate() {
    std::lock_guard lock(gate_.mutex);
    gate_.open = true;
    gate_.changed.notify_all();
  }

  void wait_for_waiting(int count) {
    std::unique_lock lock(gate_.mutex);
    // Waits at most 20 seconds. On a time-out it returns anyway, and the test's later checks fail
    // instead of hanging.
    gate_.changed.wait_for(lock, 20s, [&] { return gate_.waiting >= count; });
  }

  std::string request(const std::string& name, const std::string& body = "{}") {
    return command_request(name, body, port_);
  }
  std::string get(const std::string& path) {
    return "GET " + path + " HTTP/1.1\r\nHost: " + app_host_of(port_) + "\r\n\r\n";
  }

  std::unique_ptr<TestApp> app_;
  ServeOptions options_;
  std::uint16_t port_ = 0;
  std::thread thread_;
  LoopEnd end_;
  // gate_ is declared after app_ and so would be destroyed first, which is why TearDown resets
  // app_ itself.
  Gate gate_;
};

TEST_F(ServeHostTest, AnswersThePageUnderItsKeyWithFramingAndReferrerRules) {
  start();
  Client client(port_);
  // One kept-alive connection answers a command and then the page in turn.
  client.send(request("app_info"));
  const std::string info = client.response();
  EXPECT_EQ(status_of(info), "HTTP/1.1 200 OK");
  EXPECT_EQ(body_of(info), R"({"version":"1.4.2","env":"production"})");

  client.send(get("/" + std::string(kKey) + "/"));
  const std::string page = client.response();
  EXPECT_EQ(status_of(page), "HTTP/1.1 200 OK");
  EXPECT_NE(page.find("X-Frame-Options: DENY\r\n"), std::string::npos);
  EXPECT_NE(page.find("Referrer-Policy: no-referrer\r\n"), std::string::npos);
  const auto policy = page.find("Content-Security-Policy: ");
  ASSERT_NE(policy, std::string::npos);
  const std::string policy_line = page.substr(policy, page.find("\r\n", policy) - policy);
  EXPECT_NE(policy_line.find("script-src 'self'"), std::string::npos);
  EXPECT_NE(policy_line.find("frame-ancestors 'none'"), std::string::npos);

  Client bare(port_);
  bare.send(get("/" + std::string(kKey)));
  const std::string redirect = bare.response();
  EXPECT_EQ(status_of(redirect), "HTTP/1.1 308 Permanent Redirect");
  EXPECT_NE(redirect.find("Location: /" + std::string(kKey) + "/\r\n"), std::string::npos);
}

// Over the socket the stored Brotli goes out with its coding and its own
// length, for a GET and a HEAD alike; a client that takes no Brotli gets the file.
TEST_F(ServeHostTest, AnswersAssetsInTheCodingTheClientTakes) {
  start();
  const std::string path = "/" + std::string(kKey) + "/assets/index-test.css";
  auto asked = [&](const std::string& method, const std::string& accept) {
    std::string text = method + " " + path + " HTTP/1.1\r\nHost: " + app_host_of(port_) + "\r\n";
    if (!accept.empty()) text += "Accept-Encoding: " + accept + "\r\n";
    return text + "\r\n";
  };
  Client client(port_);
  client.send(asked("GET", "gzip, deflate, br, zstd"));
  const std::string encoded = client.response();
  EXPECT_EQ(status_of(encoded), "HTTP/1.1 200 OK");
  EXPECT_NE(encoded.find("Content-Encoding: br\r\n"), std::string::npos);
  const std::size_t compressed = body_of(encoded).size();
  // The length sent is the compressed size, not the file's.
  EXPECT_NE(encoded.find("Content-Length: " + std::to_string(compressed) + "\r\n"), std::string::npos);

  client.send(asked("HEAD", "br"));
  // A HEAD answer has no body, so only the head is read. Its length and coding must match the
  // GET's.
  const std::string head = client.head();
  EXPECT_NE(head.find("Content-Encoding: br\r\n"), std::string::npos);
  EXPECT_NE(head.find("Content-Length: " + std::to_string(compressed) + "\r\n"), std::string::npos);

  client.send(asked("GET", ""));
  const std::string plain = client.response();
  EXPECT_EQ(plain.find("Content-Encoding"), std::string::npos);
  // Without Brotli the plain file comes back, more than four times the compressed size and
  // readable as CSS text.
  EXPECT_GT(body_of(plain).size(), 4 * compressed);
  EXPECT_NE(body_of(plain).find(".row-59 {"), std::string::npos);
}

TEST_F(ServeHostTest, CapsTheHeadWhileReadingIt) {
  ServeLimits limits;
  limits.max_head = 4096;
  start(limits);
  Client client(port_);
  // No blank line ever comes: the server answers once the cap is reached.
  client.send("GET /" + std::string(kKey) + "/ HTTP/1.1\r\nX-Filler: " + std::string(16 * 1024, 'a'));
  // With a 4096-byte cap, the 16 KiB header line is refused before the head ends, and the
  // connection is closed after the answer.
  EXPECT_EQ(status_of(client.response()), "HTTP/1.1 431 Request Header Fields Too Large");
  EXPECT_TRUE(client.closed_by_server());
}

// The body announced is never sent: each verdict must come from the head alone.
TEST_F(ServeHostTest, DecidesOnTheHeadBeforeReadingABody) {
  ServeLimits limits;
  limits.max_body = 1024 * 1024;
  start(limits);
  const std::string host = app_host_of(port_);
  struct Case {
    const char* name;
    std::string head;
    const char* status;
  };
  // Each head announces a 200 MB body that never comes. 1048577 is one byte over the 1 MiB
  // max_body, and a GET for the page may carry no body at all. A host mismatch gets 421 rather
  // than 403.
  const Case cases[] = {
      {"wrong key", "POST /nope/ipc/app_info HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
                        "\r\nContent-Length: 200000000\r\n\r\n",
       "HTTP/1.1 403 Forbidden"},
      {"no origin", "POST /" + std::string(kKey) + "/ipc/app_info HTTP/1.1\r\nHost: " + host +
                        "\r\nContent-Length: 200000000\r\n\r\n",
       "HTTP/1.1 403 Forbidden"},
      {"other host", "POST /" + std::string(kKey) + "/ipc/app_info HTTP/1.1\r\nHost: evil.example\r\n"
                                                    "Content-Length: 200000000\r\n\r\n",
       "HTTP/1.1 421 Misdirected Request"},
      {"oversize body", "POST /" + std::string(kKey) + "/ipc/app_info HTTP/1.1\r\nHost: " + host +
                            "\r\nOrigin: http://" + host + "\r\nContent-Length: 1048577\r\n\r\n",
       "HTTP/1.1 413 Payload Too Large"},
      {"body on a page", "GET /" + std::string(kKey) + "/ HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: 10\r\n\r\n",
       "HTTP/1.1 413 Payload Too Large"},
  };
  for (const auto& c : cases) {
    Client client(port_);
    client.send(c.head);
    EXPECT_EQ(status_of(client.response()), c.status) << c.name;
    // The connection is closed after each refusal instead of waiting for the unsent body.
    EXPECT_TRUE(client.closed_by_server()) << c.name;
  }
  // A body within the limit is read and used.
  Client client(port_);
  client.send(request("help_open", R"({"path":"blog"})"));
  // A body within the limit reaches help_open, whose refusal of "blog" comes back as a JSON
  // string.
  EXPECT_EQ(body_of(client.response()), R"("not a docs page: blog")");
}

TEST_F(ServeHostTest, ClosesConnectionsThatSendNoRequestInTime) {
  ServeLimits limits;
  // With a 200 ms idle time-out, three connections must all be closed: one that sends nothing, one
  // that leaves its head incomplete, and one already answered. closed_by_server waits up to the
  // client's 10-second read limit.
  limits.idle_timeout = 200ms;
  start(limits);
  Client silent(port_);
  Client partial(port_);
  partial.send("GET /" + std::string(kKey) + "/ HTTP/1.1\r\nHost: fq-test.localhost");
  Client kept(port_);
  kept.send(request("app_info"));
  EXPECT_EQ(status_of(kept.response()), "HTTP/1.1 200 OK");
  // A kept-alive connection is idle again after its answer.
  for (Client* client : {&silent, &partial, &kept}) EXPECT_TRUE(client->closed_by_server());
}

TEST_F(ServeHostTest, ABoundOfConnectionsMakesRoomByClosingTheLongestIdle) {
  ServeLimits limits;
  limits.max_connections = 3;
  start(limits);
  std::vector<std::unique_ptr<Client>> idle;
  for (int i = 0; i < 3; ++i) {
    idle.push_back(std::make_unique<Client>(port_));
    idle.back()->send(request("app_info"));  // answered, so surely accepted; then idle
    ASSERT_EQ(status_of(idle.back()->response()), "HTTP/1.1 200 OK");
  }
  Client fresh(port_);
  fresh.send(request("app_info"));
  // A fourth connection, over a bound of three, is served. Room is made by closing the first, the
  // one idle longest.
  EXPECT_EQ(status_of(fresh.response()), "HTTP/1.1 200 OK");
  EXPECT_TRUE(idle.front()->closed_by_server());
}

TEST_F(ServeHostTest, WithEveryConnectionBusyANewOneWaitsForRoom) {
  ServeLimits limits;
  limits.max_connections = 2;
  start(limits);
  Client first(port_), second(port_);
  first.send(request("test_wait"));
  second.send(request("test_wait"));
  // Both test_wait commands must have entered before the third client connects, so the two allowed
  // connections are surely busy.
  wait_for_waiting(2);
  Client third(port_);
  third.send(request("app_info"));
  // 300 ms is enough to show the third request is held rather than answered. The limit is raised
  // again before its answer is awaited.
  third.read_limit(300ms);
  EXPECT_EQ(third.head(), "");  // not served while both are busy...
  open_gate();
  EXPECT_EQ(status_of(first.response()), "HTTP/1.1 200 OK");
  EXPECT_EQ(status_of(second.response()), "HTTP/1.1 200 OK");
  third.read_limit(10000ms);
  EXPECT_EQ(status_of(third.response()), "HTTP/1.1 200 OK");  // ...but served, not dropped
}

// Another user's programs, without the key: complete requests whose refusals
// they never read, and connections that send nothing, many more than either
// pool holds. The page's requests are still answered.
TEST_F(ServeHostTest, StrangersNeverKeepTheKeyedRequestsWaiting) {
  ServeLimits limits;
  limits.max_connections = 2;
  // max_unproven bounds the connections that have not yet shown the key. The 100 strangers
  // overflow both pools: half send a wrong-key GET they never read, and half send nothing.
  limits.max_unproven = 16;
  start(limits);
  std::vector<std::unique_ptr<Client>> strangers;
  for (int i = 0; i < 100; ++i) {
    strangers.push_back(std::make_unique<Client>(port_));
    if (i % 2 == 0) strangers.back()->send(get("/not-the-key/"));
  }
  for (int round = 0; round < 3; ++round) {
    Client keyed(port_);
    keyed.send(request("app_info"));
    EXPECT_EQ(status_of(keyed.response()), "HTTP/1.1 200 OK") << round;
  }
  // A refusal is answered, and the connection closed without waiting for the stranger.
  Client refused(port_);
  refused.send(get("/not-the-key/"));
  EXPECT_EQ(status_of(refused.response()), "HTTP/1.1 403 Forbidden");
  EXPECT_TRUE(refused.closed_by_server());
}

// Bodies announced and never sent: the memory follows what arrived.
TEST_F(ServeHostTest, ABodyTakesMemoryAsItArrivesNotAsAnnounced) {
  start();
  // Eight connections each announce 64 MiB, 512 MiB in all. Memory must stay under one announced
  // body, so nothing is set aside in proportion to what a Content-Length promises.
  const std::size_t announced = 64 * 1024 * 1024;
  const auto head = [&](std::size_t length) {
    const std::string host = app_host_of(port_);
    return "POST /" + std::string(kKey) + "/ipc/test_length HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" +
           host + "\r\nContent-Type: application/octet-stream\r\nExpect: 100-continue\r\nContent-Length: " +
           std::to_string(length) + "\r\n\r\n";
  };
  const std::size_t before = resident_bytes();
  std::vector<std::unique_ptr<Client>> announcing;
  for (int i = 0; i < 8; ++i) {
    announcing.push_back(std::make_unique<Client>(port_));
    // With Expect: 100-continue, the "100 Continue" answer shows the head has passed its checks
    // before any body is sent.
    announcing.back()->send(head(announced));
    // Past the continue the host waits for the body, having set aside what it sets aside.
    ASSERT_EQ(announcing.back()->head(), "HTTP/1.1 100 Continue\r\n\r\n");
  }
  EXPECT_LT(resident_bytes(), before + announced);

  // A body that does arrive, in pieces, comes whole to its command.
  Client sender(port_);
  // 3 MiB plus 5 is 3,145,733 bytes, sent in 100,000-byte pieces: 31 full pieces and a last one of
  // 45,733. test_length answers the size it received, so the reply equals length.
  const std::size_t length = 3 * 1024 * 1024 + 5;
  sender.send(head(length));
  ASSERT_EQ(sender.head(), "HTTP/1.1 100 Continue\r\n\r\n");
  for (std::size_t sent = 0; sent < length; sent += 100'000) sender.send(std::string(std::min<std::size_t>(100'000, length - sent), 'x'));
  EXPECT_EQ(body_of(sender.response()), std::to_string(length));
}

// Takes [::1] on the given port with IPV6_V6ONLY, so only the IPv6 loopback is claimed. It returns
// -1 when bind or listen fails, as it does when that address and port are already held.
int bound_socket(int family, std::uint16_t port) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(port);
  address.sin6_addr = in6addr_loopback;
  const int one = 1;
  ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Browsers try [::1] first for "localhost" names: the host holds it too, on
// the same port, so no one else can take the page's requests there.
TEST_F(ServeHostTest, ListensOnBothLoopbackFamiliesOfOnePort) {
  // With bind set, the host picks its own port and must answer the same command over the IPv4 and
  // the IPv6 loopback. Binding [::1] on that port afterwards must then fail.
  start({}, true);
  ASSERT_NE(port_, 0);
  for (int family : {AF_INET, AF_INET6}) {
    Client client(port_, family);
    client.send(request("app_info"));
    EXPECT_EQ(status_of(client.response()), "HTTP/1.1 200 OK") << family;
  }
  EXPECT_EQ(bound_socket(AF_INET6, port_), -1) << "another program could listen on [::1]";
}

TEST(ServeHostStart, RefusesAPortWhoseIPv6LoopbackAnotherHolds) {
  // A free port is found by binding IPv4 and closing the socket at once. [::1] on that port is
  // then taken before the host starts.
  const int v4 = listening_socket();
  const std::uint16_t port = port_of(v4);
  ::close(v4);
  const int squatter = bound_socket(AF_INET6, port);
  ASSERT_GE(squatter, 0);
  TestApp app;
  ServeOptions options;
  options.port = port;
  ::testing::internal::CaptureStderr();
  const LoopEnd end = run_serve_host(*app.app, options);
  const std::string said = ::testing::internal::GetCapturedStderr();
  ::close(squatter);
  // The host must give up with exit code 1 rather than serve on IPv4 alone.
  EXPECT_EQ(end.exit_code, 1);
  EXPECT_NE(said.find("Could not listen on [::1]:" + std::to_string(port) + ": Address already in use"), std::string::npos)
      << said;
}

TEST_F(ServeHostTest, StreamsScreenshotFilesFromDisk) {
  start();
  const auto shots = app_->data_dir() / "screenshots" / "2024" / "05";
  std::filesystem::create_directories(shots);
  std::string pattern(3 * 1024 * 1024 + 17, '\0');
  // Each byte is derived from its index, so a changed byte breaks the comparison.
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>(i * 131 % 251);
  std::ofstream(shots / "a.png", std::ios::binary) << pattern;
  // The file is named by its absolute path after "/asset/".
  const std::string url = "/" + std::string(kKey) + "/asset/" + (shots / "a.png").string();
  Client client(port_);
  client.send(get(url));
  const std::string answer = client.response();
  EXPECT_EQ(status_of(answer), "HTTP/1.1 200 OK");
  EXPECT_TRUE(body_of(answer) == pattern) << "the file came back changed";

  // A huge file held up by a reader that reads nothing: neither the memory
  // nor the other requests feel it.
  {
    std::ofstream(shots / "huge.png", std::ios::binary);
    // resize_file makes a 512 MiB file without the test writing its bytes.
    std::filesystem::resize_file(shots / "huge.png", 512ull * 1024 * 1024);
  }
  const std::size_t before = resident_bytes();
  Client slow(port_);
  slow.send(get("/" + std::string(kKey) + "/asset/" + (shots / "huge.png").string()));
  // 536870912 is 512 × 1024 × 1024. The full size is announced while the slow client reads only
  // the head.
  EXPECT_NE(slow.head().find("Content-Length: 536870912\r\n"), std::string::npos);
  Client other(port_);
  other.send(request("app_info"));
  EXPECT_EQ(status_of(other.response()), "HTTP/1.1 200 OK");
  // Memory grows by less than 64 MiB, an eighth of the file, and meanwhile another connection is
  // still answered.
  EXPECT_LT(resident_bytes(), before + 64 * 1024 * 1024);
}

}  // namespace
}  // namespace fq
