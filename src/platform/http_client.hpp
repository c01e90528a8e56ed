#pragma once
// A small HTTP client over libcurl: one request at a time per call, shared
// connections across calls, redirects off, http and https only. Proxies come
// from ALL_PROXY, HTTP_PROXY, HTTPS_PROXY and NO_PROXY (either case); loopback
// hosts never go through a proxy.
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fq {

struct OutgoingRequest {
  std::string method = "GET";  // GET, POST, PUT, DELETE ...
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;  // sent as is; set the content type in headers
};

struct IncomingReply {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-case
  std::string body;
  // Set when the status arrived but the body broke off (time-out, a body over
  // `max_body_bytes`, a dropped connection); `body` is then empty.
  std::optional<std::string> body_error;

  std::optional<std::string> header(std::string_view name) const;
};

struct HttpClientOptions {
  std::chrono::milliseconds total_timeout{10000};
  std::chrono::milliseconds connect_timeout{5000};
  // A longer body stops the transfer (see IncomingReply::body_error); none: no limit.
  std::optional<std::size_t> max_body_bytes;
};

// The proxy settings that apply to one URL.
struct ProxyChoice {
  std::string proxy;     // empty: direct
  std::string no_proxy;  // the NO_PROXY list with the loopback names added
};

// Why a request got no reply, for callers that word the cases differently.
enum class TransportFailure { Other, TimedOut, Connect };

struct TransportError {
  TransportFailure kind = TransportFailure::Other;
  std::string text;  // the client's own description
};

using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;

// Pure: the proxy for `url` from the environment as `env` reports it.
ProxyChoice choose_proxy(std::string_view url, const EnvLookup& env);

class HttpClient {
 public:
  // Fails when libcurl cannot be set up.
  static std::expected<std::shared_ptr<HttpClient>, std::string> create(HttpClientOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Any failure before a reply's status arrived (refused, name lookup, TLS,
  // time-out, a header the client will not send) is the error text.
  std::expected<IncomingReply, std::string> send(const OutgoingRequest& request) const;
  // The same, telling a time-out and a failed connection from other failures.
  std::expected<IncomingReply, TransportError> send_detailed(const OutgoingRequest& request) const;

  const HttpClientOptions& options() const { return options_; }

 private:
  struct Shared;
  HttpClient(HttpClientOptions options, std::unique_ptr<Shared> shared);
  HttpClientOptions options_;
  std::unique_ptr<Shared> shared_;
};

}  // namespace fq
