// update_check, update_open and internet_reachable: the shell's three
// commands that talk to the product's web site.
#include "updates/update_commands.hpp"

#include <fmt/format.h>
#include <map>

#include "lib/build_config.hpp"
#include "lib/build_settings.hpp"
#include "platform/http_client.hpp"
#include "platform/services.hpp"
#include "updates/release.hpp"

namespace fq {

namespace {

// Both the update check and the reachability probe ask for this one file under the site base from
// BuildSettings.
std::string manifest_url(Services& services) {
  return services.state().get<BuildSettings>().site_base_url + "/releases/latest.json";
}

// An UpdateLimits registered in the state overrides the defaults. It is copied out, so the command
// keeps its values for the whole request.
UpdateLimits limits(Services& services) {
  const UpdateLimits* injected = services.state().try_get<UpdateLimits>();
  return injected ? *injected : UpdateLimits{};
}

CommandResult update_check(const CommandCall&, Services& services) {
  const UpdateLimits limit = limits(services);
  // One limit for the whole exchange: the connect time-out is the same.
  auto client = HttpClient::create({limit.manifest_timeout, limit.manifest_timeout, limit.max_manifest_bytes});
  if (!client) return fail(client.error());
  // Cache-Control: no-cache asks caches along the way to revalidate, so a newly published manifest
  // is seen. The GET carries no body.
  OutgoingRequest request{"GET", manifest_url(services), {{"Cache-Control", "no-cache"}}, std::nullopt};
  auto reply = (*client)->send(request);
  // Any transport failure, time-outs included, becomes the single text "offline", and the client's
  // own error is dropped.
  if (!reply) return fail("offline");
  // Only a 2xx status goes on. For example, 404 gives "update server answered 404 Not Found".
  if (reply->status < 200 || reply->status > 299)
    return fail("update server answered " + status_with_reason(reply->status));
  // This is checked after the status, so an error status wins over a body that could not be read.
  if (reply->body_error) return fail(*reply->body_error);
  // build::kUpdatePlatform picks the manifest entry, and the offer must exceed the running app's
  // version.
  auto info = decide_update(reply->body, build::kUpdatePlatform, services.context().version,
                            services.state().get<BuildSettings>().site_base_url);
  if (!info) return fail(info.error());
  return to_json(*info);
}

CommandResult update_open(const CommandCall& call, Services& services) {
  auto url = Args(call.name, call.args).get<std::string>("url");
  // The same link rule as decide_update applies, so only a link that an update check could have
  // answered is opened.
  if (!is_download_link(services.state().get<BuildSettings>().site_base_url, url))
    return fail("not an update link");
  if (auto opened = services.opener().open_url(url); !opened) return fail(opened.error());
  return ok();
}

CommandResult internet_reachable(const CommandCall&, Services& services) {
  const UpdateLimits limit = limits(services);
  // No byte limit is passed, since a HEAD reply has no body. If the client cannot be made, the
  // answer is false rather than an error.
  auto client = HttpClient::create({limit.reachability_timeout, limit.reachability_timeout});
  if (!client) return OrderedJson(false);
  auto reply = (*client)->send(OutgoingRequest{"HEAD", manifest_url(services), {}, std::nullopt});
  // Any reply counts, an error status included. Only a failed exchange answers false.
  return OrderedJson(reply.has_value());
}

}  // namespace

std::string status_with_reason(long status) {
  // The map is built once, on the first call. A code not in it, such as 599, gives "599 <unknown
  // status code>".
  static const std::map<long, const char*> phrases = {
      {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {103, "Early Hints"},
      {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non Authoritative Information"},
      {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"},
      {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
      {304, "Not Modified"}, {305, "Use Proxy"}, {307, "Temporary Redirect"},
      {308, "Permanent Redirect"}, {400, "Bad Request"}, {401, "Unauthorized"},
      {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"},
      {405, "Method Not Allowed"}, {406, "Not Acceptable"}, {407, "Proxy Authentication Required"},
      {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"},
      {412, "Precondition Failed"}, {413, "Payload Too Large"}, {414, "URI Too Long"},
      {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"}, {417, "Expectation Failed"},
      {418, "I'm a teapot"}, {421, "Misdirected Request"}, {422, "Unprocessable Entity"},
      {423, "Locked"}, {424, "Failed Dependency"}, {426, "Upgrade Required"},
      {428, "Precondition Required"}, {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
      {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"}, {508, "Loop Detected"},
      {510, "Not Extended"}, {511, "Network Authentication Required"}};
  auto it = phrases.find(status);
  return fmt::format("{} {}", status, it == phrases.end() ? "<unknown status code>" : it->second);
}

void register_update_commands(CommandTable& table) {
  // All three are Async: update_check and internet_reachable wait on the network, and update_open
  // waits on the opener.
  table.add("update_check", CommandMode::Async, update_check);
  table.add("update_open", CommandMode::Async, update_open);  // waits for the opener: never on the main thread
  table.add("internet_reachable", CommandMode::Async, internet_reachable);
}

}  // namespace fq
