/*
 * Starts the development account server under node in scriptable mode, with its data in a
 * temporary folder, and reads its base URL and key from the first two lines of its standard
 * output. After that it talks to the server's /__dev admin endpoints over HTTP with one client.
 * The constructor must read both lines before any admin call, because every admin path is appended
 * to url_. stop is shared by the destructor and the constructor's failure path, and it resets pid_
 * and output_, so a second call does nothing.
 */
#include "support/dev_account_server.hpp"

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fq::testing {

namespace {

// Reads one byte at a time and stops at the newline, so nothing past the line is taken from the
// pipe. Each byte may wait up to 30 seconds. A time-out, a poll error, end of file or a failed
// read all throw. The returned text excludes the newline.
std::string read_line(int fd) {
  std::string line;
  char c;
  while (true) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 30000) <= 0) throw std::runtime_error("the development account server did not start");
    if (::read(fd, &c, 1) != 1) throw std::runtime_error("the development account server ended at start");
    if (c == '\n') return line;
    line += c;
  }
}

}  // namespace

DevAccountServer::DevAccountServer(std::vector<std::string> extra_options) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
  // Port 0 lets the server choose a free port, which is why the URL has to be read back from its
  // output. data_ is a member, so its folder already exists when the constructor body runs.
  std::vector<std::string> args = {"node", std::string(FQ_SOURCE_DIR) + "/tools/dev-account-server/server.mjs",
                                   "--scriptable", "--port", "0", "--data", data_.path().string()};
  args.insert(args.end(), extra_options.begin(), extra_options.end());
  std::vector<char*> argv;
  // argv points into the strings held by args, so args must stay alive and unchanged until
  // posix_spawnp has returned.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, standard output becomes the pipe's write end, and the inherited read end is
  // closed.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  int rc = posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  output_ = pipe_fds[0];
  if (rc != 0) throw std::runtime_error("could not start node");
  // A throwing constructor runs no destructor: stop the server here.
  try {
    // The server prints its URL first and its key second; the order of these two reads must match.
    url_ = read_line(output_);
    key_ = read_line(output_);
  } catch (...) {
    stop();
    throw;
  }
  // The client is made once here and reused by every admin call.
  client_ = *HttpClient::create({std::chrono::seconds(5), std::chrono::seconds(2)});
}

DevAccountServer::~DevAccountServer() { stop(); }

void DevAccountServer::stop() {
  // stop sends SIGTERM and then waits for the child, so no zombie is left behind. Setting pid_ to
  // -1 makes a later call skip this step.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  if (output_ >= 0) ::close(output_);
  output_ = -1;
}

Json DevAccountServer::admin(const std::string& method, const std::string& path, const Json& body) {
  OutgoingRequest request;
  request.method = method;
  request.url = url_ + path;
  request.headers.emplace_back("Content-Type", "application/json");
  // Every request is labelled as JSON, but a GET sends no body; the other methods send the dumped
  // body, which is {} by default.
  if (method != "GET") request.body = body.dump();
  auto reply = client_->send(request);
  // Only a failed send throws here. The reply body is then parsed as JSON.
  if (!reply) throw std::runtime_error("development server: " + reply.error());
  return Json::parse(reply->body);
}

void DevAccountServer::script(const Json& reply) { admin("POST", "/__dev/script", reply); }
Json DevAccountServer::requests() { return admin("GET", "/__dev/requests"); }
// The reset payload asks the server to clear its users as well.
void DevAccountServer::reset() { admin("POST", "/__dev/reset", Json{{"users", true}}); }

std::string DevAccountServer::code_for(const std::string& email, const std::string& kind) {
  Json codes = admin("GET", "/__dev/codes");
  // at throws if the codes object has no entry for the email, or no entry of that kind for the
  // email.
  return codes.at(email).at(kind).get<std::string>();
}

int closed_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace fq::testing
