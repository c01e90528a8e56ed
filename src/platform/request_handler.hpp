#pragma once
// The one request handler both hosts share: embedded assets of the app origin
// under the content-security policy, the command channel, and the
// file-serving scheme limited to the screenshots folder.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dispatcher.hpp"

namespace fq {

// A command's body is refused beyond this, in both hosts (screenshots are sent raw).
inline constexpr std::size_t kMaxCommandBody = 256 * 1024 * 1024;

struct WebRequest {
  std::string method;
  std::map<std::string, std::string> headers;  // names lower-case
  std::string body;
};

// A file answered from disk piece by piece, never read whole into memory.
// Owns the open descriptor.
struct FileBody {
  int fd = -1;
  std::uint64_t size = 0;
  FileBody(int fd, std::uint64_t size) : fd(fd), size(size) {}
  FileBody(const FileBody&) = delete;
  FileBody& operator=(const FileBody&) = delete;
  ~FileBody();
};

struct WebResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::shared_ptr<const FileBody> file;  // when set, the body is this file and `body` is empty
  std::string header(std::string_view name) const;
  std::uint64_t body_size() const { return file ? file->size : body.size(); }
};

using Respond = std::function<void(WebResponse)>;

class RequestHandler {
 public:
  // `cross_origin` is the app origin when commands and files arrive on other
  // origins than the page's (the window host's schemes); empty when they share it.
  RequestHandler(Services& services, Dispatcher& dispatcher, std::string cross_origin)
      : services_(services), dispatcher_(dispatcher), cross_origin_(std::move(cross_origin)) {}

  // `path` is the URL path ("/", "/index.html", "/assets/x.js"), not decoded.
  // `accept_encoding` is the client's Accept-Encoding: with "br" the stored
  // compressed bytes are answered as they are; without it, the file itself.
  WebResponse asset(std::string_view path, std::string_view accept_encoding = {}) const;

  // `encoded_name` is the command name as it stands in the URL.
  void command(std::string_view encoded_name, WebRequest request, Respond respond);

  // `encoded_path` is the percent-encoded absolute file path. The answer
  // carries the open file, for the host to stream.
  WebResponse file(std::string_view encoded_path) const;

  // Answer to a CORS preflight of the command channel.
  WebResponse preflight() const;

  // A command refused before it runs, in words the page can read.
  WebResponse refusal(int status, std::string text) const;

 private:
  void add_cors(WebResponse& response) const;

  Services& services_;
  Dispatcher& dispatcher_;
  std::string cross_origin_;
};

WebResponse text_response(int status, std::string text);

}  // namespace fq
