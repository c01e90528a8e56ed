/*
 * Turns web requests into responses for both hosts. asset serves embedded files in their stored
 * compression and adds page headers. command decodes the name and the arguments, then hands the
 * call to the dispatcher, which answers later through respond. file opens an image inside the
 * file-scope folder for the host to stream. Answers to commands, preflights and files get CORS
 * headers from cross_origin_; asset answers do not.
 */
#include "platform/request_handler.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_scope.hpp"
#include "platform/http_message.hpp"

namespace fq {

FileBody::~FileBody() {
  // Only a descriptor at zero or above is closed, and because copying is deleted it is closed
  // once.
  if (fd >= 0) ::close(fd);
}

std::string WebResponse::header(std::string_view name) const {
  // The first matching name wins and names compare exactly, so case matters; an absent header
  // gives an empty string.
  for (const auto& [key, value] : headers)
    if (key == name) return value;
  return {};
}

WebResponse text_response(int status, std::string text) {
  return WebResponse{status, {{"Content-Type", "text/plain; charset=utf-8"}}, std::move(text)};
}

WebResponse RequestHandler::asset(std::string_view path, std::string_view accept_encoding) const {
  // The query and fragment are cut before lookup, so "/?v=1" becomes "/" and then "/index.html".
  std::string_view clean = path.substr(0, path.find_first_of("?#"));
  if (clean.empty() || clean == "/") clean = "/index.html";
  const EmbeddedAssets* assets = services_.context().assets;
  // Without an asset table in the context, every path answers 404 like an unknown one.
  const EmbeddedAsset* asset = assets ? assets->find(clean) : nullptr;
  if (asset == nullptr) return text_response(404, "Not found");
  WebResponse response{200, {{"Content-Type", std::string(asset->content_type)}}, {}};
  // The stored Brotli bytes go out as they are to a client that takes them;
  // a file that Brotli could not shrink goes out as itself.
  const bool smaller = asset->compressed.size() < asset->size;
  if (smaller && http::accepts_coding(accept_encoding, "br")) {
    response.body.assign(reinterpret_cast<const char*>(asset->compressed.data()), asset->compressed.size());
    response.headers.emplace_back("Content-Encoding", "br");
  } else {
    // Clients without br, and files whose compressed form is no smaller, get the bytes
    // decompressed on each request; a failure answers 500.
    auto bytes = EmbeddedAssets::decompress(*asset);
    if (!bytes) return text_response(500, "The asset could not be read");
    response.body = std::move(*bytes);
  }
  // Vary is sent only when a compressed form could have been chosen, because only then does the
  // answer depend on Accept-Encoding.
  if (smaller) response.headers.emplace_back("Vary", "Accept-Encoding");
  // HTML is revalidated on each load and carries the policy; files under /assets/ are cached for a
  // year (31536000 seconds) as immutable.
  if (clean.ends_with(".html")) {
    response.headers.emplace_back("Content-Security-Policy",
                                  services_.context().content_security_policy);
    response.headers.emplace_back("Cache-Control", "no-cache");
  } else if (clean.starts_with("/assets/")) {
    response.headers.emplace_back("Cache-Control", "public, max-age=31536000, immutable");
  }
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return response;
}

void RequestHandler::add_cors(WebResponse& response) const {
  if (cross_origin_.empty()) return;
  response.headers.emplace_back("Access-Control-Allow-Origin", cross_origin_);
  response.headers.emplace_back("Vary", "Origin");
}

WebResponse RequestHandler::preflight() const {
  WebResponse response{204, {}, {}};
  add_cors(response);
  response.headers.emplace_back("Access-Control-Allow-Methods", "POST, OPTIONS");
  response.headers.emplace_back("Access-Control-Allow-Headers", "content-type, x-ext, x-month, x-journal");
  response.headers.emplace_back("Access-Control-Max-Age", "600");
  return response;
}

WebResponse RequestHandler::refusal(int status, std::string text) const {
  WebResponse response = text_response(status, std::move(text));
  add_cors(response);
  return response;
}

void RequestHandler::command(std::string_view encoded_name, WebRequest request, Respond respond) {
  auto name = percent_decode(encoded_name);
  // A name that fails percent decoding, or that decodes to empty text, is refused before the
  // dispatcher sees it.
  if (!name || name->empty()) {
    respond(refusal(400, "Bad command name"));
    return;
  }
  CommandCall call;
  call.name = std::move(*name);
  call.headers = std::move(request.headers);
  // contains guards the lookup because operator[] on a missing key would insert an empty header.
  const auto content_type = call.headers.contains("content-type") ? call.headers["content-type"] : "";
  // An octet-stream body, such as a raw screenshot, skips JSON parsing and stays as bytes in
  // call.body.
  call.raw_body = content_type.starts_with("application/octet-stream");
  // Bodies that must read the JSON text themselves find it here.
  call.body = std::move(request.body);
  // A parse failure answers 400 with the reason, and the command never reaches the dispatcher.
  if (!call.raw_body && !dispatcher_.reads_json_text(call.name)) {
    if (auto read = read_json_arguments(call); !read) {
      respond(refusal(400, command_arguments_error(read.error())));
      return;
    }
  }

  // The callback captures this and a copy of respond, so the handler must outlive the dispatch;
  // success answers 200 and a command error 400, both as JSON.
  dispatcher_.dispatch(std::move(call), [this, respond](CommandResult result) {
    const bool ok = result.has_value();
    WebResponse response{ok ? 200 : 400, {{"Content-Type", "application/json"}},
                          answer_text(ok ? std::move(*result) : std::move(result.error()))};
    add_cors(response);
    respond(std::move(response));
  });
}

WebResponse RequestHandler::file(std::string_view encoded_path) const {
  auto forbidden = [this] {
    WebResponse response = text_response(403, "Forbidden");
    add_cors(response);
    return response;
  };
  // Cutting "?#" before decoding means an encoded "%3F" stays part of the file name.
  auto decoded = percent_decode(encoded_path.substr(0, encoded_path.find_first_of("?#")));
  if (!decoded) return forbidden();
  auto data_dir = services_.paths().app_data_dir();
  if (!data_dir) return forbidden();
  // Every failure from here on answers the same 403, so the answer does not tell a missing file
  // from a refused one.
  auto file = resolve_in_scope(*data_dir / services_.context().file_scope_folder, *decoded);
  if (!file) return forbidden();
  // Only paths with an image content type are served.
  std::string_view type = image_content_type(*file);
  if (type.empty()) return forbidden();
  // The checked path holds no links; what is opened must still be a regular file.
  const int fd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return forbidden();
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return forbidden();
  }
  // From here the FileBody owns fd, so it is closed when the last copy of the response is gone.
  WebResponse response{200, {{"Content-Type", std::string(type)}}, {},
                       std::make_shared<const FileBody>(fd, static_cast<std::uint64_t>(info.st_size))};
  response.headers.emplace_back("Cache-Control", "no-cache");
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  add_cors(response);
  return response;
}

}  // namespace fq
