/*
 * Runs the fake AI provider under node on a port it picks itself, and reads the provider's base
 * URL from the first line of its standard output. Tests then drive it through its /__admin
 * endpoints: script, configure and reset send JSON with POST, and requests fetches the request log
 * with GET. bodies filters that log by method and path and parses each matching body. Every admin
 * call builds a fresh HttpClient.
 */
#include "support/fake_provider.hpp"

#include <csignal>
#include <cstdio>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/http_client.hpp"

extern char** environ;

namespace fq::testing {

FakeProvider::FakeProvider() {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string script = std::string(FQ_SOURCE_DIR) + "/tools/fake-ai-provider/server.mjs";
  char* argv[] = {const_cast<char*>("node"), const_cast<char*>(script.c_str()), const_cast<char*>("--port"),
                  const_cast<char*>("0"), nullptr};
  int rc = posix_spawnp(&pid_, "node", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end is closed, so the stream reaches end of file if node exits
  // without printing anything.
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    throw std::runtime_error("could not start node");
  }
  // fdopen takes over out[0], and fclose closes that descriptor too, so nothing in this object
  // keeps reading the provider's output after the first line.
  FILE* stream = fdopen(out[0], "r");
  char line[256] = {0};
  // fgets reads at most 255 characters and stops after the first newline. A stream that ends first
  // throws.
  if (!stream || !fgets(line, sizeof line, stream)) throw std::runtime_error("fake provider printed no address");
  fclose(stream);
  url_ = line;
  while (!url_.empty() && (url_.back() == '\n' || url_.back() == '\r')) url_.pop_back();
}

FakeProvider::~FakeProvider() {
  if (pid_ > 0) {
    // The provider is sent SIGTERM and waited for, so each fixture leaves no node process running.
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

Json FakeProvider::admin(const std::string& method, const std::string& path, const Json& body) {
  auto client = HttpClient::create(HttpClientOptions{std::chrono::milliseconds(5000), std::chrono::milliseconds(5000)});
  if (!client) throw std::runtime_error(client.error());
  OutgoingRequest request;
  request.method = method;
  request.url = url_ + path;
  // Only POST carries a JSON body and content type. GET calls pass nullptr, which is never sent.
  if (method == "POST") {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = body.dump();
  }
  auto reply = (*client)->send(request);
  if (!reply) throw std::runtime_error(reply.error());
  return Json::parse(reply->body);
}

void FakeProvider::script(const std::string& route, const Json& replies, bool sticky) {
  // A braced list of one reply arrives as that reply itself.
  const Json list = replies.is_array() ? replies : Json::array({replies});
  admin("POST", "/__admin/script", {{"route", route}, {"replies", list}, {"sticky", sticky}});
}

void FakeProvider::configure(const Json& settings) { admin("POST", "/__admin/config", settings); }

void FakeProvider::reset() { admin("POST", "/__admin/reset", Json::object()); }

Json FakeProvider::requests() { return admin("GET", "/__admin/requests", nullptr); }

// Walks the log in the server's order. A request body that is not a string, or is not JSON, makes
// get or parse throw.
Json FakeProvider::bodies(const std::string& method, const std::string& path) {
  Json out = Json::array();
  for (const Json& request : requests())
    if (request["method"] == method && request["path"] == path)
      out.push_back(Json::parse(request["body"].get<std::string>()));
  return out;
}

}  // namespace fq::testing
