#pragma once
// A restart of the browser host re-executes the program, and the next image
// goes on where this one stopped: the listening sockets stay open across the
// exec (so the port is never free for another program to take), and the
// origin's label and the key travel through a pipe, never through the
// environment, which /proc/<pid>/environ would keep showing.
#include <expected>
#include <string>
#include <vector>

#include "platform/serve_host.hpp"

namespace fq {

// Prepares the hand-over of `options` (its kept `listen_fds`, label and key)
// for the exec; answers the descriptors that must stay open across it.
std::expected<std::vector<int>, std::string> hand_over_serve_state(const ServeOptions& options);

// In the new image: takes a hand-over, when there is one, into `options` and
// removes its traces from the environment.
std::expected<void, std::string> take_over_serve_state(ServeOptions& options);

}  // namespace fq
