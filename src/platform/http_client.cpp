/*
 * Sends one HTTP request per call through libcurl, with DNS, TLS sessions and the connection cache
 * shared between calls. The sharing goes through a share handle guarded by one mutex per lock
 * kind. create runs libcurl's global setup once per process and builds that share. send_detailed
 * checks the headers and sets timeouts, proxy, method and body on a fresh handle, then collects
 * headers and a size-capped body through callbacks. It sorts failures into timeout, connect and
 * other; send keeps only the failure's text.
 */
#include "platform/http_client.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <curl/curl.h>
#include <mutex>

namespace fq {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Tries the lower-case name, then the upper-case one; an empty value counts as unset, so
// https_proxy="" with HTTPS_PROXY=p gives p.
std::optional<std::string> either_case(const EnvLookup& env, const std::string& lower_name) {
  // libcurl itself reads only the lower-case http_proxy; both are honoured here.
  for (const std::string& name : {lower_name, [&] {
         std::string upper = lower_name;
         for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return upper;
       }()}) {
    if (auto value = env(name); value && !value->empty()) return value;
  }
  return std::nullopt;
}

std::string url_scheme(std::string_view url) {
  auto colon = url.find("://");
  return colon == std::string_view::npos ? std::string() : lower(url.substr(0, colon));
}

// CR, LF or NUL would split or cut the "name: value" line built for libcurl below.
bool header_text_ok(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

std::once_flag global_once;
// Kept so every later create reports the same global setup failure.
CURLcode global_status = CURLE_OK;

}  // namespace

// Names are stored lower-cased by the header callback, so the wanted name is lowered too; the
// first of repeated headers wins.
std::optional<std::string> IncomingReply::header(std::string_view name) const {
  const std::string wanted = lower(name);
  for (const auto& [key, value] : headers)
    if (key == wanted) return value;
  return std::nullopt;
}

ProxyChoice choose_proxy(std::string_view url, const EnvLookup& env) {
  ProxyChoice choice;
  const std::string scheme = url_scheme(url);
  std::optional<std::string> proxy;
  if (scheme == "https") proxy = either_case(env, "https_proxy");
  else if (scheme == "http") proxy = either_case(env, "http_proxy");
  if (!proxy) proxy = either_case(env, "all_proxy");
  if (proxy) choice.proxy = *proxy;
  const std::string loopback = "localhost,127.0.0.1,::1";
  auto no_proxy = either_case(env, "no_proxy");
  choice.no_proxy = no_proxy ? *no_proxy + "," + loopback : loopback;
  return choice;
}

struct HttpClient::Shared {
  CURLSH* share = nullptr;
  // Indexed by curl_lock_data, so DNS, TLS session and connection cache access from concurrent
  // requests each serialise on their own mutex.
  std::mutex locks[CURL_LOCK_DATA_LAST];

  ~Shared() {
    if (share) curl_share_cleanup(share);
  }
};

HttpClient::HttpClient(HttpClientOptions options, std::unique_ptr<Shared> shared)
    : options_(options), shared_(std::move(shared)) {}

HttpClient::~HttpClient() = default;

std::expected<std::shared_ptr<HttpClient>, std::string> HttpClient::create(HttpClientOptions options) {
  // call_once runs curl_global_init exactly once even when first creates race.
  std::call_once(global_once, [] { global_status = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (global_status != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(global_status)));
  auto shared = std::make_unique<Shared>();
  shared->share = curl_share_init();
  if (!shared->share) return std::unexpected(std::string("could not create the connection share"));
  // Captureless lambdas turn into the plain function pointers libcurl takes through unary +; the
  // user pointer is the Shared object that owns the share handle.
  auto lock = [](CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Shared*>(user)->locks[data].lock();
  };
  auto unlock = [](CURL*, curl_lock_data data, void* user) {
    static_cast<Shared*>(user)->locks[data].unlock();
  };
  curl_share_setopt(shared->share, CURLSHOPT_LOCKFUNC, +lock);
  curl_share_setopt(shared->share, CURLSHOPT_UNLOCKFUNC, +unlock);
  curl_share_setopt(shared->share, CURLSHOPT_USERDATA, shared.get());
  curl_share_setopt(shared->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(shared->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  curl_share_setopt(shared->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  return std::shared_ptr<HttpClient>(new HttpClient(options, std::move(shared)));
}

std::expected<IncomingReply, std::string> HttpClient::send(const OutgoingRequest& request) const {
  auto reply = send_detailed(request);
  if (!reply) return std::unexpected(std::move(reply.error().text));
  return std::move(*reply);
}

std::expected<IncomingReply, TransportError> HttpClient::send_detailed(const OutgoingRequest& request) const {
  // Headers are checked before any handle exists; an empty name fails too.
  auto other = [](std::string text) { return std::unexpected(TransportError{TransportFailure::Other, std::move(text)}); };
  for (const auto& [name, value] : request.headers)
    if (!header_text_ok(name) || !header_text_ok(value) || name.empty())
      return other("invalid header value for " + name);

  // A fresh handle per call, freed on every return path; connections are reused only through the
  // share.
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
  if (!easy) return other("could not create a request");
  CURL* h = easy.get();
  IncomingReply response;
  // libcurl writes its detailed message here during perform; it is preferred over the generic code
  // text below.
  char error_text[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_SHARE, shared_->share);
  // Keeps libcurl from using signals for timeouts, which would disturb a multi-threaded process.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  // Redirects are not followed and only http and https are allowed, so a 3xx comes back as the
  // reply itself.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.total_timeout.count()));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
  // An empty string offers every encoding libcurl supports and decodes the body, so the size cap
  // counts decoded bytes.
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");

  const ProxyChoice proxy = choose_proxy(request.url, [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  });
  // Always set explicitly, so libcurl's own environment reading plays no part.
  curl_easy_setopt(h, CURLOPT_PROXY, proxy.proxy.c_str());
  curl_easy_setopt(h, CURLOPT_NOPROXY, proxy.no_proxy.c_str());

  if (request.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
  } else if (request.method == "HEAD") {
    // A real HEAD: the announced length of a body that never comes is not waited for.
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body) {
    // libcurl does not copy these bytes, so the request's body must stay unchanged until perform
    // returns.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
  }

  // The list must outlive perform; its owner frees it on every return.
  curl_slist* header_list = nullptr;
  for (const auto& [name, value] : request.headers)
    header_list = curl_slist_append(header_list, (name + ": " + value).c_str());
  // No "Expect: 100-continue" round trip for bodies.
  header_list = curl_slist_append(header_list, "Expect:");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers_owner(header_list, curl_slist_free_all);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list);

  struct BodySink {
    std::string* body;
    std::optional<std::size_t> limit;
    bool over = false;
  } sink{&response.body, options_.max_body_bytes};
  auto write_body = +[](char* data, size_t size, size_t count, void* user) -> size_t {
    auto* out = static_cast<BodySink*>(user);
    // Refuses a chunk that would push the body past the cap, so the body never exceeds it. With a
    // cap of 10, 6 bytes held and a 5-byte chunk, over is set and 0 is returned.
    if (out->limit && out->body->size() + size * count > *out->limit) {
      out->over = true;
      return 0;  // stops the transfer with a write error
    }
    out->body->append(data, size * count);
    return size * count;
  };
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  auto write_header = +[](char* data, size_t size, size_t count, void* user) -> size_t {
    auto* out = static_cast<IncomingReply*>(user);
    std::string_view line(data, size * count);
    // Each status line starts a new header block, so only the final response's headers remain.
    if (line.starts_with("HTTP/")) out->headers.clear();  // a new status line (1xx)
    auto colon = line.find(':');
    // Lines without a colon (the status line and the blank line ending a block) are skipped;
    // values lose leading blanks and trailing CR, LF and spaces.
    if (colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
        value.remove_suffix(1);
      out->headers.emplace_back(lower(line.substr(0, colon)), std::string(value));
    }
    return size * count;
  };
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, write_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &response);

  CURLcode code = curl_easy_perform(h);
  long status = 0;
  // Read even on failure: a nonzero status means a status line arrived before the transfer broke.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (code != CURLE_OK) {
    // A reply whose status arrived but whose body broke off still counts as a reply.
    std::string text = error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(code));
    if (status != 0) {
      response.status = status;
      // The partial body is dropped and body_error says why; sink.over separates the size cap from
      // a broken transfer.
      response.body.clear();
      response.body_error = sink.over ? "response body is larger than " + std::to_string(*sink.limit) + " bytes"
                                      : "error reading response body: " + text;
      return response;
    }
    // Unresolvable proxies count as connect failures; everything else, TLS errors included, is
    // Other.
    TransportFailure kind = TransportFailure::Other;
    if (code == CURLE_OPERATION_TIMEDOUT) kind = TransportFailure::TimedOut;
    else if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST ||
             code == CURLE_COULDNT_RESOLVE_PROXY)
      kind = TransportFailure::Connect;
    return std::unexpected(TransportError{kind, std::move(text)});
  }
  response.status = status;
  return response;
}

}  // namespace fq
