#include "platform/serve_host.hpp"

#include <asio.hpp>
#include <fmt/format.h>
#include <iostream>
#include <memory>
#include <openssl/rand.h>

#include "platform/http_message.hpp"
#include "platform/serve_access.hpp"

namespace fq {

namespace {

constexpr std::size_t kMaxHead = 64 * 1024;
constexpr std::size_t kMaxBody = 256 * 1024 * 1024;

class ServeMainLoop final : public Host {
 public:
  explicit ServeMainLoop(asio::io_context& io) : io_(io) {}
  void post_main(std::function<void()> work) override { asio::post(io_, std::move(work)); }
  void request_restart() override {
    restart = true;
    asio::post(io_, [this] { io_.stop(); });
  }
  std::expected<void, std::string> set_zoom(std::string_view, double) override {
    return {};  // the page applies the zoom itself in a browser
  }
  bool restart = false;

 private:
  asio::io_context& io_;
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(asio::ip::tcp::socket socket, RequestHandler& handler, const serve::AccessCheck& access)
      : socket_(std::move(socket)), handler_(handler), access_(access) {}

  void start() { read_head(); }

 private:
  void read_head() {
    auto self = shared_from_this();
    asio::async_read_until(socket_, buffer_, "\r\n\r\n",
                           [self](std::error_code ec, std::size_t n) { self->on_head(ec, n); });
  }

  void on_head(std::error_code ec, std::size_t n) {
    if (ec) return;
    if (n > kMaxHead) return reply_and_close(text_response(400, "Request head too large"));
    std::string text(asio::buffers_begin(buffer_.data()), asio::buffers_begin(buffer_.data()) + n);
    buffer_.consume(n);
    auto head = http::parse_head(std::string_view(text).substr(0, n - 4));
    if (!head) return reply_and_close(text_response(400, "Bad request"));
    if (head->content_length > kMaxBody) return reply_and_close(text_response(413, "Too large"));
    head_ = std::move(*head);
    std::size_t have = buffer_.size();
    if (have >= head_.content_length) return on_body();
    auto self = shared_from_this();
    asio::async_read(socket_, buffer_, asio::transfer_exactly(head_.content_length - have),
                     [self](std::error_code ec, std::size_t) {
                       if (!ec) self->on_body();
                     });
  }

  void on_body() {
    std::string body(asio::buffers_begin(buffer_.data()),
                     asio::buffers_begin(buffer_.data()) + head_.content_length);
    buffer_.consume(head_.content_length);
    route(std::move(body));
  }

  void route(std::string body) {
    switch (access_.check(head_)) {
      case serve::Verdict::WrongHost: return reply(text_response(421, "Unknown host"));
      case serve::Verdict::Forbidden: return reply(text_response(403, "Forbidden"));
      case serve::Verdict::AcceptKey: {
        WebResponse response{303, {}, {}};
        response.headers.emplace_back(
            "Set-Cookie", fmt::format("{}={}; Path=/; HttpOnly; SameSite=Strict",
                                      access_.cookie_name(), access_.key));
        std::string path(http::path_of(head_.target));
        response.headers.emplace_back("Location", path);
        return reply(std::move(response));
      }
      case serve::Verdict::Allow: break;
    }
    std::string_view path = http::path_of(head_.target);
    if (path.starts_with("/ipc/")) {
      if (head_.method != "POST") return reply(text_response(405, "Commands are POST requests"));
      WebRequest request{head_.method, head_.headers, std::move(body)};
      auto self = shared_from_this();
      handler_.command(path.substr(5), std::move(request),
                       [self](WebResponse response) { self->reply(std::move(response)); });
      return;
    }
    if (head_.method != "GET" && head_.method != "HEAD")
      return reply(text_response(405, "Method not allowed"));
    if (path.starts_with("/asset/")) return reply(handler_.file(path.substr(7)));
    reply(handler_.asset(path));
  }

  void reply(WebResponse response) {
    if (head_.method == "HEAD") response.body.clear();
    write(http::serialize(response, head_.keep_alive), head_.keep_alive);
  }

  void reply_and_close(WebResponse response) { write(http::serialize(response, false), false); }

  void write(std::string text, bool keep_alive) {
    auto self = shared_from_this();
    auto data = std::make_shared<std::string>(std::move(text));
    asio::async_write(socket_, asio::buffer(*data), [self, data, keep_alive](std::error_code ec, std::size_t) {
      if (ec) return;
      if (keep_alive) {
        self->read_head();
      } else {
        std::error_code ignored;
        self->socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
      }
    });
  }

  asio::ip::tcp::socket socket_;
  RequestHandler& handler_;
  const serve::AccessCheck& access_;
  asio::streambuf buffer_;
  http::RequestHead head_;
};

void accept_loop(asio::ip::tcp::acceptor& acceptor, RequestHandler& handler,
                 const serve::AccessCheck& access) {
  acceptor.async_accept([&](std::error_code ec, asio::ip::tcp::socket socket) {
    if (!ec) std::make_shared<Connection>(std::move(socket), handler, access)->start();
    if (acceptor.is_open()) accept_loop(acceptor, handler, access);
  });
}

}  // namespace

std::string random_key() {
  unsigned char bytes[24];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes");
  std::string key;
  for (unsigned char b : bytes) key += fmt::format("{:02x}", b);
  return key;
}

LoopEnd run_serve_host(App& app, ServeOptions& options) {
  asio::io_context io(1);
  ServeMainLoop loop(io);
  app.services().attach_host(&loop);

  asio::ip::tcp::acceptor acceptor(io);
  asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), options.port);
  acceptor.open(endpoint.protocol());
  acceptor.set_option(asio::socket_base::reuse_address(true));
  acceptor.bind(endpoint);
  acceptor.listen();
  options.port = acceptor.local_endpoint().port();
  if (options.key.empty()) options.key = random_key();

  if (auto setup = app.run_setup(); !setup) {
    std::cerr << "Failed to setup app: " << setup.error() << "\n";
    return {101, false};
  }

  serve::AccessCheck access{options.port, options.key};
  RequestHandler handler(app.services(), app.dispatcher(), "");
  accept_loop(acceptor, handler, access);
  std::cout << fmt::format("Fern Quill is serving at http://127.0.0.1:{}/?key={}", options.port,
                           options.key)
            << std::endl;
  io.run();
  app.services().attach_host(nullptr);
  return {0, loop.restart};
}

}  // namespace fq
