#include "platform/serve_host.hpp"

#include <asio.hpp>
#include <cerrno>
#include <fmt/format.h>
#include <iostream>
#include <list>
#include <memory>
#include <openssl/rand.h>
#include <optional>
#include <unistd.h>

#include "platform/http_message.hpp"
#include "platform/serve_access.hpp"

namespace fq {

namespace {

using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kFileChunk = 256 * 1024;
constexpr std::size_t kBodyChunk = 1024 * 1024;
// A refused request's unread body is drained this long before the socket
// closes, so that the client reads the refusal instead of a reset.
constexpr auto kLinger = std::chrono::seconds(2);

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
  // Waiting for a request head: such a connection may be closed to make room.
  bool idle() const { return phase_ == Phase::Head && !closed_; }
  Clock::time_point idle_since() const { return since_; }

 private:
  enum class Phase { Head, Busy };

  void await_request();
  void on_head(std::error_code ec, std::size_t n);
  void read_body();
  void read_more(std::size_t have);
  void handle();
  void send(WebResponse response, bool keep_alive);
  void send_file(std::uint64_t offset, bool keep_alive);
  void finished(bool keep_alive);
  void refuse(int status, std::string text);
  void linger();
  void arm(Clock::duration limit);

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

class Server {
 public:
  Server(asio::io_context& io, tcp::acceptor& acceptor, RequestHandler& handler, serve::AccessCheck access,
         ServeLimits limits)
      : handler(handler),
        access(std::move(access)),
        limits(limits),
        acceptor_(acceptor),
        retry_(io),
        room_check_(io) {}

  void accept();
  void ended(Connection* connection);
  void stop();

  RequestHandler& handler;
  const serve::AccessCheck access;
  const ServeLimits limits;

 private:
  void admit(tcp::socket socket);
  // The connection idle the longest, once it has been idle long enough to
  // give way: a connection just opened has its request on the way.
  std::shared_ptr<Connection> evictable() const;
  bool room() const { return connections_.size() < limits.max_connections || evictable() != nullptr; }
  void check_room_later();

  tcp::acceptor& acceptor_;
  asio::steady_timer retry_;
  asio::steady_timer room_check_;
  bool room_check_armed_ = false;
  std::list<std::shared_ptr<Connection>> connections_;
  std::optional<tcp::socket> waiting_;  // accepted while every connection was busy
  bool accepting_ = false;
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

void Connection::close() {
  if (closed_) return;
  closed_ = true;
  auto keep = shared_from_this();
  ++timer_generation_;
  timer_.cancel();
  std::error_code ignored;
  socket_.close(ignored);
  server_.ended(this);
}

void Connection::await_request() {
  phase_ = Phase::Head;
  since_ = Clock::now();
  server_.accept();  // an idle connection can make room for a new one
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
    case serve::Verdict::WrongHost: return refuse(421, "Unknown host");
    case serve::Verdict::Forbidden:
      return refuse(403, "Forbidden: open the address that fernquill-serve printed.");
    case serve::Verdict::AddSlash: {
      WebResponse response{308, {{"Location", server_.access.base_path()}}, {}};
      return send(std::move(response), false);
    }
    case serve::Verdict::Allow: break;
  }
  app_path_ = std::string(access.app_path);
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
  body_.resize(head_.content_length);
  auto expect = head_.headers.find("expect");
  if (expect != head_.headers.end() && expect->second == "100-continue") {
    static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    arm(server_.limits.transfer_timeout);
    return asio::async_write(socket_, asio::buffer(kContinue),
                             [self = shared_from_this(), buffered](std::error_code ec, std::size_t) {
                               if (ec || self->closed_) return self->close();
                               self->read_more(buffered);
                             });
  }
  read_more(buffered);
}

void Connection::read_more(std::size_t have) {
  arm(server_.limits.transfer_timeout);
  const std::size_t want = std::min(body_.size() - have, kBodyChunk);
  socket_.async_read_some(asio::buffer(body_.data() + have, want),
                          [self = shared_from_this(), have](std::error_code ec, std::size_t n) {
                            if (self->closed_) return;
                            if (ec) return self->close();
                            if (have + n < self->body_.size()) return self->read_more(have + n);
                            self->handle();
                          });
}

void Connection::handle() {
  ++timer_generation_;  // a command may run as long as it needs
  timer_.cancel();
  const bool keep_alive = head_.keep_alive;
  RequestHandler& handler = server_.handler;
  std::string_view path = app_path_;
  if (path.starts_with("/ipc/")) {
    WebRequest request{head_.method, head_.headers, std::move(body_)};
    body_.clear();
    // The connection lives in the server's list; an answer arriving after it
    // closed, or after the loop ended, goes nowhere.
    handler.command(path.substr(5), std::move(request),
                    [weak = weak_from_this(), keep_alive](WebResponse response) {
                      if (auto self = weak.lock(); self && !self->closed_) self->send(std::move(response), keep_alive);
                    });
    return;
  }
  if (path.starts_with("/asset/")) return send(handler.file(path.substr(7)), keep_alive);
  send(handler.asset(path), keep_alive);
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
  linger();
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

void Server::accept() {
  if (stopped_ || accepting_) return;
  // Full of busy connections: go on when one ends or an idle one may give way.
  if (!room()) return check_room_later();
  if (waiting_) {
    tcp::socket socket = std::move(*waiting_);
    waiting_.reset();
    admit(std::move(socket));  // may have started accepting again already
    if (accepting_) return;
    if (!room()) return check_room_later();
  }
  accepting_ = true;
  acceptor_.async_accept([this](std::error_code ec, tcp::socket socket) {
    accepting_ = false;
    if (stopped_ || ec == asio::error::operation_aborted) return;
    if (ec) {
      // Out of descriptors or memory: wait a moment instead of spinning.
      retry_.expires_after(std::chrono::milliseconds(100));
      retry_.async_wait([this](std::error_code e) {
        if (!e) accept();
      });
      return;
    }
    admit(std::move(socket));
    accept();
  });
}

std::shared_ptr<Connection> Server::evictable() const {
  const auto cutoff = Clock::now() - limits.evict_after;
  std::shared_ptr<Connection> oldest;
  for (const auto& connection : connections_)
    if (connection->idle() && connection->idle_since() <= cutoff &&
        (!oldest || connection->idle_since() < oldest->idle_since()))
      oldest = connection;
  return oldest;
}

void Server::check_room_later() {
  if (room_check_armed_ || stopped_) return;
  std::optional<Clock::time_point> first;
  for (const auto& connection : connections_)
    if (connection->idle() && (!first || connection->idle_since() < *first)) first = connection->idle_since();
  if (!first) return;  // every connection busy: the next one to end or go idle calls accept()
  room_check_armed_ = true;
  room_check_.expires_at(*first + limits.evict_after);
  room_check_.async_wait([this](std::error_code ec) {
    room_check_armed_ = false;
    if (!ec) accept();
  });
}

void Server::admit(tcp::socket socket) {
  if (connections_.size() >= limits.max_connections) {
    auto idle = evictable();
    if (!idle) {
      waiting_.emplace(std::move(socket));  // served as soon as there is room
      return;
    }
    idle->close();
  }
  auto connection = std::make_shared<Connection>(std::move(socket), *this);
  connections_.push_back(connection);
  connection->start();
}

void Server::ended(Connection* connection) {
  connections_.remove_if([&](const auto& c) { return c.get() == connection; });
  if (!stopped_) accept();
}

void Server::stop() {
  stopped_ = true;
  retry_.cancel();
  room_check_.cancel();
  waiting_.reset();
  auto open = connections_;
  for (const auto& connection : open) connection->close();
}

std::expected<void, std::string> listen_on(tcp::acceptor& acceptor, ServeOptions& options) {
  std::error_code ec;
  if (options.listen_fd >= 0) {
    acceptor.assign(tcp::v4(), options.listen_fd, ec);
    if (ec) return std::unexpected("Could not serve on the inherited socket: " + ec.message());
    options.listen_fd = -1;  // the acceptor owns it now
  } else {
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), options.port);
    auto failed = [&](const std::error_code& error) {
      return std::unexpected(
          fmt::format("Could not listen on 127.0.0.1:{}: {}", options.port, error.message()));
    };
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return failed(ec);
  }
  const auto local = acceptor.local_endpoint(ec);
  if (ec) return std::unexpected("Could not read the listening address: " + ec.message());
  options.port = local.port();
  return {};
}

}  // namespace

std::string random_key() {
  unsigned char bytes[24];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes");
  std::string key;
  for (unsigned char b : bytes) key += fmt::format("{:02x}", b);
  return key;
}

std::string serve_address(std::uint16_t port, const std::string& key) {
  return fmt::format("http://127.0.0.1:{}/{}/", port, key);
}

LoopEnd run_serve_host(App& app, ServeOptions& options) {
  asio::io_context io(1);
  tcp::acceptor acceptor(io);
  if (auto listening = listen_on(acceptor, options); !listening) {
    std::cerr << listening.error() << std::endl;
    return {1, false};
  }
  if (options.key.empty()) options.key = random_key();

  ServeMainLoop loop(io);
  app.services().attach_host(&loop);
  if (auto setup = app.run_setup(); !setup) {
    app.services().attach_host(nullptr);
    std::cerr << "Failed to setup app: " << setup.error() << "\n";
    return {101, false};
  }

  RequestHandler handler(app.services(), app.dispatcher(), "");
  Server server(io, acceptor, handler, serve::AccessCheck{options.port, options.key}, options.limits);
  server.accept();
  // With every connection busy on a command nothing else waits: the loop
  // must not take that for the end of its work.
  auto busy = asio::make_work_guard(io);
  std::cout << "Fern Quill is serving at " << serve_address(options.port, options.key) << std::endl;
  io.run();
  app.services().attach_host(nullptr);
  server.stop();
  // A restart keeps the port: the socket stays open for the next image.
  if (loop.restart) {
    std::error_code ignored;
    acceptor.cancel(ignored);
    options.listen_fd = acceptor.release(ignored);
  }
  return {0, loop.restart};
}

}  // namespace fq
