#include "platform/serve_host.hpp"

#include <asio.hpp>
#include <cerrno>
#include <deque>
#include <fmt/format.h>
#include <iostream>
#include <list>
#include <memory>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "platform/http_message.hpp"
#include "platform/random_id.hpp"
#include "platform/serve_access.hpp"

namespace fq {

namespace {

using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kFileChunk = 256 * 1024;
constexpr std::size_t kBodyChunk = 1024 * 1024;
// A refusal to a request that showed the key drains the unread body this
// long before the socket closes, so that our page reads the refusal instead
// of a reset.
constexpr auto kLinger = std::chrono::seconds(2);
// Without the key a refusal waits for nothing: what has already arrived is
// read (so the close is not a reset) up to this much, and the socket closes.
constexpr std::size_t kDiscardAtClose = 64 * 1024;
constexpr std::size_t kKeyBytes = 24;
constexpr std::size_t kLabelBytes = 8;
// Fresh ports tried when another program holds [::1] on the one picked.
constexpr int kPortAttempts = 32;

class ServeMainLoop final : public Host {
 public:
  explicit ServeMainLoop(asio::io_context& io) : io_(io) {}
  void post_main(std::function<void()> work) override { asio::post(io_, std::move(work)); }
  void request_restart() override {
    asio::post(io_, [this] {
      restart = true;
      io_.stop();
    });
  }
  std::expected<void, std::string> set_zoom(std::string_view, double) override {
    return {};  // the page applies the zoom itself in a browser
  }
  bool restart = false;

 private:
  asio::io_context& io_;
};

// Headers of every answer of the browser host: the page is never framed by
// another page (clickjacking), and its address, which holds the key, is never
// sent on as a referrer.
void decorate(WebResponse& response) {
  bool has_policy = false;
  for (auto& [name, value] : response.headers) {
    if (name == "Content-Security-Policy") {
      value += "; frame-ancestors 'none'";
      has_policy = true;
    }
  }
  if (!has_policy) response.headers.emplace_back("Content-Security-Policy", "frame-ancestors 'none'");
  response.headers.emplace_back("X-Frame-Options", "DENY");
  response.headers.emplace_back("Referrer-Policy", "no-referrer");
}

class Server;

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, Server& server);

  void start() { await_request(); }
  void close();
  // The request has shown the key and has its slot: on to its method, size and body.
  void proceed();
  // Waiting for a request head: such a connection may be closed to make room.
  bool idle() const { return phase_ == Phase::Head && !closed_; }
  Clock::time_point idle_since() const { return since_; }

  bool keyed = false;  // has shown the key: holds one of the server's slots

 private:
  enum class Phase { Head, Busy };

  void await_request();
  void on_head(std::error_code ec, std::size_t n);
  void read_body();
  void read_more();
  void handle();
  void send(WebResponse response, bool keep_alive);
  void send_file(std::uint64_t offset, bool keep_alive);
  void finished(bool keep_alive);
  void refuse(int status, std::string text);
  void linger();
  void close_at_once();
  void arm(Clock::duration limit);
  void disarm();

  tcp::socket socket_;
  Server& server_;
  asio::steady_timer timer_;
  std::uint64_t timer_generation_ = 0;
  asio::streambuf buffer_;
  http::RequestHead head_;
  std::string app_path_;
  std::string body_;
  std::shared_ptr<const FileBody> file_;
  std::vector<char> chunk_;
  Phase phase_ = Phase::Head;
  Clock::time_point since_ = Clock::now();
  bool lingering_ = false;
  bool closed_ = false;
};

// Connections in two pools. One without the key yet: every accepted
// connection starts there, and when it is full the oldest gives way at once,
// so a crowd of strangers never keeps the page waiting. One of those that
// have shown the key (the page's own): bounded, a new request waits for a
// slot there, and a connection idle long enough gives way. A refusal without
// the key is answered and closed at once and never reaches a slot.
class Server {
 public:
  Server(asio::io_context& io, std::vector<tcp::acceptor>& acceptors, RequestHandler& handler,
         serve::AccessCheck access, ServeLimits limits)
      : handler(handler), access(std::move(access)), limits(limits), room_check_(io) {
    for (auto& acceptor : acceptors) listeners_.emplace_back(acceptor, io);
  }

  void start() {
    for (auto& listener : listeners_) accept(listener);
  }
  void ended(Connection* connection);
  // The request on `connection` has shown the key: it goes on (proceed) once it has a slot.
  void request_slot(const std::shared_ptr<Connection>& connection);
  // A keyed connection waits for its next request, and may give way.
  void idle_again();
  void stop();

  RequestHandler& handler;
  const serve::AccessCheck access;
  const ServeLimits limits;

 private:
  struct Listener {
    Listener(tcp::acceptor& acceptor, asio::io_context& io) : acceptor(acceptor), retry(io) {}
    tcp::acceptor& acceptor;
    asio::steady_timer retry;
  };

  void accept(Listener& listener);
  void admit(tcp::socket socket);
  // The keyed connection idle the longest, once it has been idle long enough
  // to give way: a connection just answered may have its next request on the way.
  std::shared_ptr<Connection> evictable() const;
  void grant_waiting();
  void check_room_later();

  std::list<Listener> listeners_;
  asio::steady_timer room_check_;
  bool room_check_armed_ = false;
  std::list<std::shared_ptr<Connection>> unproven_;  // oldest first
  std::list<std::shared_ptr<Connection>> keyed_;
  std::deque<std::shared_ptr<Connection>> waiting_;  // keyed requests waiting for a slot
  bool granting_ = false;
  bool stopped_ = false;
};

Connection::Connection(tcp::socket socket, Server& server)
    : socket_(std::move(socket)),
      server_(server),
      timer_(socket_.get_executor()),
      buffer_(server.limits.max_head) {}

void Connection::arm(Clock::duration limit) {
  // A generation tells a stale expiry (queued before a re-arm) from a live one.
  const std::uint64_t generation = ++timer_generation_;
  timer_.expires_after(limit);
  timer_.async_wait([weak = weak_from_this(), generation](std::error_code ec) {
    auto self = weak.lock();
    if (ec || !self || self->timer_generation_ != generation) return;
    self->close();
  });
}

void Connection::disarm() {
  ++timer_generation_;
  timer_.cancel();
}

void Connection::close() {
  if (closed_) return;
  closed_ = true;
  auto keep = shared_from_this();
  disarm();
  std::error_code ignored;
  socket_.close(ignored);
  server_.ended(this);
}

void Connection::await_request() {
  phase_ = Phase::Head;
  since_ = Clock::now();
  if (keyed) server_.idle_again();
  arm(server_.limits.idle_timeout);
  // The streambuf's maximum caps the head: reaching it fails with not_found.
  asio::async_read_until(socket_, buffer_, "\r\n\r\n",
                         [self = shared_from_this()](std::error_code ec, std::size_t n) { self->on_head(ec, n); });
}

void Connection::on_head(std::error_code ec, std::size_t n) {
  if (closed_) return;
  if (ec == asio::error::not_found) return refuse(431, "Request head too large");
  if (ec) return close();
  phase_ = Phase::Busy;
  const std::string text(asio::buffers_begin(buffer_.data()), asio::buffers_begin(buffer_.data()) + n);
  buffer_.consume(n);
  auto head = http::parse_head(std::string_view(text).substr(0, n - 4));
  if (!head) return refuse(400, "Bad request");
  head_ = std::move(*head);

  // Everything is decided on the head alone, before any body is read.
  const serve::Access access = server_.access.check(head_);
  switch (access.verdict) {
    case serve::Verdict::WrongHost:
      return refuse(421, "Unknown host: open the address that fernquill-serve printed for this run.");
    case serve::Verdict::Forbidden:
      return refuse(403, "Forbidden: open the address that fernquill-serve printed.");
    case serve::Verdict::AddSlash: {
      WebResponse response{308, {{"Location", server_.access.base_path()}}, {}};
      return send(std::move(response), false);
    }
    case serve::Verdict::Allow: break;
  }
  app_path_ = std::string(access.app_path);
  disarm();  // a wait for a slot has no deadline of its own
  server_.request_slot(shared_from_this());
}

void Connection::proceed() {
  if (closed_) return;
  const bool command = app_path_.starts_with("/ipc/");
  if (command && head_.method != "POST") return refuse(405, "Commands are POST requests");
  if (!command && head_.method != "GET" && head_.method != "HEAD") return refuse(405, "Method not allowed");
  if (head_.content_length > (command ? server_.limits.max_body : 0))
    return refuse(413, "Request body too large");
  read_body();
}

void Connection::read_body() {
  const std::size_t buffered = std::min(buffer_.size(), head_.content_length);
  body_.assign(asio::buffers_begin(buffer_.data()), asio::buffers_begin(buffer_.data()) + buffered);
  buffer_.consume(buffered);
  if (body_.size() == head_.content_length) return handle();
  auto expect = head_.headers.find("expect");
  if (expect != head_.headers.end() && expect->second == "100-continue") {
    static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    arm(server_.limits.transfer_timeout);
    return asio::async_write(socket_, asio::buffer(kContinue), [self = shared_from_this()](std::error_code ec, std::size_t) {
      if (self->closed_) return;
      if (ec) return self->close();
      self->read_more();
    });
  }
  read_more();
}

void Connection::read_more() {
  arm(server_.limits.transfer_timeout);
  const std::size_t have = body_.size();
  const std::size_t want = std::min(head_.content_length - have, kBodyChunk);
  // The buffer grows with what arrives, never ahead to what the head announced.
  body_.resize(have + want);
  socket_.async_read_some(asio::buffer(body_.data() + have, want),
                          [self = shared_from_this(), have](std::error_code ec, std::size_t n) {
                            if (self->closed_) return;
                            if (ec) return self->close();
                            self->body_.resize(have + n);
                            if (self->body_.size() < self->head_.content_length) return self->read_more();
                            self->handle();
                          });
}

void Connection::handle() {
  disarm();  // a command may run as long as it needs
  const bool keep_alive = head_.keep_alive;
  RequestHandler& handler = server_.handler;
  std::string_view path = app_path_;
  if (path.starts_with("/ipc/")) {
    WebRequest request{head_.method, head_.headers, std::move(body_)};
    body_.clear();
    // The connection lives in the server's pools; an answer arriving after it
    // closed, or after the loop ended, goes nowhere.
    handler.command(path.substr(5), std::move(request),
                    [weak = weak_from_this(), keep_alive](WebResponse response) {
                      if (auto self = weak.lock(); self && !self->closed_) self->send(std::move(response), keep_alive);
                    });
    return;
  }
  if (path.starts_with("/asset/")) return send(handler.file(path.substr(7)), keep_alive);
  const auto accept = head_.headers.find("accept-encoding");
  send(handler.asset(path, accept == head_.headers.end() ? "" : accept->second), keep_alive);
}

void Connection::send(WebResponse response, bool keep_alive) {
  decorate(response);
  const bool with_body = head_.method != "HEAD";
  auto text = std::make_shared<std::string>(http::serialize_head(response, keep_alive));
  if (with_body && !response.file) text->append(response.body);
  file_ = with_body ? std::move(response.file) : nullptr;
  arm(server_.limits.transfer_timeout);
  asio::async_write(socket_, asio::buffer(*text),
                    [self = shared_from_this(), text, keep_alive](std::error_code ec, std::size_t) {
                      if (self->closed_) return;
                      if (ec) return self->close();
                      if (self->file_) return self->send_file(0, keep_alive);
                      self->finished(keep_alive);
                    });
}

// One chunk at a time, so a large file neither fills the memory nor holds up
// the other connections.
void Connection::send_file(std::uint64_t offset, bool keep_alive) {
  if (offset >= file_->size) {
    file_.reset();
    return finished(keep_alive);
  }
  chunk_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kFileChunk, file_->size - offset)));
  ssize_t n = 0;
  do {
    n = ::pread(file_->fd, chunk_.data(), chunk_.size(), static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return close();  // the file shrank or cannot be read: the answer cannot be completed
  arm(server_.limits.transfer_timeout);
  asio::async_write(socket_, asio::buffer(chunk_.data(), static_cast<std::size_t>(n)),
                    [self = shared_from_this(), offset, keep_alive](std::error_code ec, std::size_t sent) {
                      if (self->closed_) return;
                      if (ec) return self->close();
                      self->send_file(offset + sent, keep_alive);
                    });
}

void Connection::finished(bool keep_alive) {
  if (keep_alive) return await_request();
  if (keyed) return linger();
  close_at_once();
}

void Connection::refuse(int status, std::string text) { send(text_response(status, std::move(text)), false); }

void Connection::linger() {
  if (!lingering_) {
    lingering_ = true;
    std::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    arm(kLinger);  // one deadline for the whole drain
    chunk_.resize(kFileChunk);
  }
  socket_.async_read_some(asio::buffer(chunk_), [self = shared_from_this()](std::error_code ec, std::size_t) {
    if (self->closed_) return;
    if (ec) return self->close();
    self->linger();
  });
}

void Connection::close_at_once() {
  std::error_code ec;
  socket_.non_blocking(true, ec);
  chunk_.resize(kFileChunk);
  for (std::size_t discarded = 0; !ec && discarded < kDiscardAtClose;)
    discarded += socket_.read_some(asio::buffer(chunk_), ec);
  close();
}

void Server::accept(Listener& listener) {
  listener.acceptor.async_accept([this, &listener](std::error_code ec, tcp::socket socket) {
    if (stopped_ || ec == asio::error::operation_aborted) return;
    if (ec) {
      // Out of descriptors: the oldest stranger gives way; else wait a moment instead of spinning.
      if ((ec.value() == EMFILE || ec.value() == ENFILE) && !unproven_.empty()) {
        unproven_.front()->close();
        return accept(listener);
      }
      listener.retry.expires_after(std::chrono::milliseconds(100));
      listener.retry.async_wait([this, &listener](std::error_code e) {
        if (!e) accept(listener);
      });
      return;
    }
    admit(std::move(socket));
    accept(listener);
  });
}

void Server::admit(tcp::socket socket) {
  if (unproven_.size() >= limits.max_unproven) unproven_.front()->close();
  auto connection = std::make_shared<Connection>(std::move(socket), *this);
  unproven_.push_back(connection);
  connection->start();
}

void Server::request_slot(const std::shared_ptr<Connection>& connection) {
  if (connection->keyed) return connection->proceed();
  unproven_.remove(connection);
  connection->keyed = true;
  waiting_.push_back(connection);
  grant_waiting();
}

void Server::grant_waiting() {
  if (granting_) return;  // a connection closed to make room: the loop below goes on
  granting_ = true;
  while (!waiting_.empty() && !stopped_) {
    if (keyed_.size() >= limits.max_connections) {
      auto idle = evictable();
      if (!idle) break;
      idle->close();
    }
    auto next = std::move(waiting_.front());
    waiting_.pop_front();
    keyed_.push_back(next);
    next->proceed();
  }
  granting_ = false;
  check_room_later();
}

std::shared_ptr<Connection> Server::evictable() const {
  const auto cutoff = Clock::now() - limits.evict_after;
  std::shared_ptr<Connection> oldest;
  for (const auto& connection : keyed_)
    if (connection->idle() && connection->idle_since() <= cutoff &&
        (!oldest || connection->idle_since() < oldest->idle_since()))
      oldest = connection;
  return oldest;
}

void Server::idle_again() {
  if (!waiting_.empty()) check_room_later();
}

void Server::check_room_later() {
  if (waiting_.empty() || room_check_armed_ || stopped_) return;
  std::optional<Clock::time_point> first;
  for (const auto& connection : keyed_)
    if (connection->idle() && (!first || connection->idle_since() < *first)) first = connection->idle_since();
  if (!first) return;  // every slot busy: the next one to end or go idle calls again
  room_check_armed_ = true;
  room_check_.expires_at(*first + limits.evict_after);
  room_check_.async_wait([this](std::error_code ec) {
    room_check_armed_ = false;
    if (!ec) grant_waiting();
  });
}

void Server::ended(Connection* connection) {
  auto same = [&](const auto& c) { return c.get() == connection; };
  if (!connection->keyed) {
    unproven_.remove_if(same);
    return;
  }
  keyed_.remove_if(same);
  std::erase_if(waiting_, same);
  if (!stopped_) grant_waiting();
}

void Server::stop() {
  stopped_ = true;
  for (auto& listener : listeners_) listener.retry.cancel();
  room_check_.cancel();
  std::vector<std::shared_ptr<Connection>> open(unproven_.begin(), unproven_.end());
  open.insert(open.end(), keyed_.begin(), keyed_.end());
  open.insert(open.end(), waiting_.begin(), waiting_.end());
  for (const auto& connection : open) connection->close();
}

std::error_code listen_at(tcp::acceptor& acceptor, const tcp::endpoint& endpoint) {
  std::error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec && endpoint.protocol() == tcp::v6()) acceptor.set_option(asio::ip::v6_only(true), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    std::error_code ignored;
    acceptor.close(ignored);
  }
  return ec;
}

// 127.0.0.1 and [::1] on one port: a browser resolves "localhost" names to
// both and tries [::1] first, so whoever held [::1] on our port would be
// sent the key. A machine without an IPv6 loopback has no [::1] for anyone.
std::expected<std::vector<tcp::acceptor>, std::string> listen_loopback(asio::io_context& io, ServeOptions& options) {
  std::vector<tcp::acceptor> acceptors;
  std::error_code ec;
  if (!options.listen_fds.empty()) {
    for (int fd : options.listen_fds) {
      sockaddr_storage address{};
      socklen_t length = sizeof address;
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
      acceptors.emplace_back(io).assign(address.ss_family == AF_INET6 ? tcp::v6() : tcp::v4(), fd, ec);
      if (ec) return std::unexpected("Could not serve on the inherited socket: " + ec.message());
    }
    options.listen_fds.clear();  // the acceptors own them now
    options.port = acceptors.front().local_endpoint().port();
    return acceptors;
  }
  for (int attempt = 1;; ++attempt) {
    tcp::acceptor v4(io);
    if (auto failed = listen_at(v4, {asio::ip::address_v4::loopback(), options.port}))
      return std::unexpected(fmt::format("Could not listen on 127.0.0.1:{}: {}", options.port, failed.message()));
    const std::uint16_t port = v4.local_endpoint(ec).port();
    tcp::acceptor v6(io);
    const std::error_code failed = listen_at(v6, {asio::ip::address_v6::loopback(), port});
    const bool no_v6_loopback = failed == asio::error::address_family_not_supported || failed.value() == EADDRNOTAVAIL;
    if (!failed || no_v6_loopback) {
      acceptors.push_back(std::move(v4));
      if (!failed) acceptors.push_back(std::move(v6));
      options.port = port;
      return acceptors;
    }
    if (failed == asio::error::address_in_use && options.port == 0 && attempt < kPortAttempts) continue;
    return std::unexpected(fmt::format("Could not listen on [::1]:{}: {}", port, failed.message()));
  }
}

}  // namespace

std::string serve_address(const std::string& label, std::uint16_t port, const std::string& key) {
  return fmt::format("http://{}/{}/", serve::app_host(label, port), key);
}

LoopEnd run_serve_host(App& app, ServeOptions& options) {
  asio::io_context io(1);
  auto acceptors = listen_loopback(io, options);
  if (!acceptors) {
    std::cerr << acceptors.error() << std::endl;
    return {1, false};
  }
  if (options.key.empty()) options.key = random_hex(kKeyBytes);
  if (options.label.empty()) options.label = "fq-" + random_hex(kLabelBytes);

  ServeMainLoop loop(io);
  app.services().attach_host(&loop);
  if (auto setup = app.run_setup(); !setup) {
    app.services().attach_host(nullptr);
    std::cerr << "Failed to setup app: " << setup.error() << "\n";
    return {101, false};
  }

  RequestHandler handler(app.services(), app.dispatcher(), "");
  Server server(io, *acceptors, handler, serve::AccessCheck{serve::app_host(options.label, options.port), options.key},
                options.limits);
  server.start();
  // With every connection busy on a command nothing else waits: the loop
  // must not take that for the end of its work.
  auto busy = asio::make_work_guard(io);
  std::cout << "Fern Quill is serving at " << serve_address(options.label, options.port, options.key) << std::endl;
  io.run();
  app.services().attach_host(nullptr);
  server.stop();
  // A restart keeps the port: the sockets stay open for the next image.
  if (loop.restart) {
    for (auto& acceptor : *acceptors) {
      std::error_code ignored;
      acceptor.cancel(ignored);
      options.listen_fds.push_back(acceptor.release(ignored));
    }
  }
  return {0, loop.restart};
}

}  // namespace fq
