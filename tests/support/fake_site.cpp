/*
 * Serves scripted HTTP/1.1 replies on a loopback port chosen by the system, with one asio
 * io_context running on a background thread. accept re-arms itself after each connection. serve
 * reads a single request head, records it, asks respond for a reply and writes that reply. Sockets
 * of hanging or keep-alive replies are stored in held, which keeps them open until the site is
 * destroyed. seen is shared between the io thread, which appends to it, and requests, which copies
 * it; both go through the mutex.
 */
#include "support/fake_site.hpp"

#include <asio.hpp>
#include <fmt/format.h>
#include <mutex>
#include <thread>

#include "platform/http_message.hpp"

namespace fq::testing {

struct FakeSite::Impl {
  asio::io_context io;
  // Binding to port 0 while Impl is being built means origin reports the real port as soon as the
  // constructor returns.
  asio::ip::tcp::acceptor acceptor{io, {asio::ip::address_v4::loopback(), 0}};
  std::function<SiteReply(const SiteRequest&)> respond;
  mutable std::mutex mutex;
  std::vector<SiteRequest> seen;
  // Holding the shared_ptr keeps the connection open after its handler returns; otherwise the
  // socket would close when its last copy went away.
  std::vector<std::shared_ptr<asio::ip::tcp::socket>> held;  // hanging requests
  std::thread thread;

  void accept() {
    // Each accepted connection is served and accepting is queued again. An error ends the loop.
    acceptor.async_accept([this](std::error_code ec, asio::ip::tcp::socket socket) {
      if (ec) return;
      serve(std::make_shared<asio::ip::tcp::socket>(std::move(socket)));
      accept();
    });
  }

  void serve(std::shared_ptr<asio::ip::tcp::socket> socket) {
    auto buffer = std::make_shared<asio::streambuf>();
    // Only the head is read, up to the blank line; a request body is never consumed. serve is not
    // armed again on the same socket, so each connection is answered at most once.
    asio::async_read_until(*socket, *buffer, "\r\n\r\n", [this, socket, buffer](std::error_code ec, std::size_t n) {
      if (ec) return;
      std::string text(asio::buffers_begin(buffer->data()), asio::buffers_begin(buffer->data()) + n);
      // n counts up to and including the terminator, so n - 4 removes the final "\r\n\r\n" before
      // the head is parsed. A head that does not parse gets no reply.
      auto head = http::parse_head(std::string_view(text).substr(0, n - 4));
      if (!head) return;
      SiteRequest request{head->method, head->target, {head->headers.begin(), head->headers.end()}};
      {
        std::lock_guard lock(mutex);
        seen.push_back(request);
      }
      // respond runs on the io thread, outside the lock, so it may take time without blocking
      // requests().
      SiteReply reply = respond(request);
      if (reply.hang) {
        std::lock_guard lock(mutex);
        held.push_back(socket);
        return;
      }
      if (reply.keep_open) {
        std::lock_guard lock(mutex);
        held.push_back(socket);
      }
      // A HEAD answer announces the length of the body it does not send.
      auto out = std::make_shared<std::string>(fmt::format(
          "HTTP/1.1 {} X\r\nContent-Type: {}\r\nContent-Length: {}\r\nConnection: {}\r\n\r\n{}",
          reply.status, reply.content_type, reply.body.size(), reply.keep_open ? "keep-alive" : "close",
          head->method == "HEAD" ? "" : reply.body));
      // The handler captures socket and out, so both the connection and the text stay alive until
      // the write finishes. Write errors are ignored.
      asio::async_write(*socket, asio::buffer(*out), [socket, out](std::error_code, std::size_t) {});
    });
  }
};

FakeSite::FakeSite(std::function<SiteReply(const SiteRequest&)> respond) : impl_(std::make_unique<Impl>()) {
  impl_->respond = std::move(respond);
  impl_->accept();
  // accept is queued before the thread starts, so io.run has work and does not return at once.
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

FakeSite::~FakeSite() {
  // The io_context is stopped before the join so the thread can leave run(). Held sockets close
  // later, when Impl is destroyed.
  impl_->io.stop();
  impl_->thread.join();
}

std::string FakeSite::origin() const {
  return fmt::format("http://127.0.0.1:{}", impl_->acceptor.local_endpoint().port());
}

std::vector<SiteRequest> FakeSite::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->seen;
}

}  // namespace fq::testing
