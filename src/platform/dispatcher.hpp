#pragma once
// Routes one call: plug-in commands through the permission table to their
// plug-in, the program's own commands through the command table. Synchronous
// commands run on the calling (main) thread; asynchronous ones run as tasks
// whose answers are handed back to the main loop.
#include <functional>
#include <memory>

#include "platform/command.hpp"
#include "platform/services.hpp"

namespace fq {

using Answer = std::function<void(CommandResult)>;

class Dispatcher {
 public:
  Dispatcher(Services& services, const CommandTable& commands, const CommandTable& plugin_commands)
      : services_(services), commands_(commands), plugin_commands_(plugin_commands) {}

  // `answer` is called exactly once, on the main loop (directly for synchronous
  // commands, posted through the host for asynchronous ones). A call that
  // never answers (a restart) never calls it.
  void dispatch(CommandCall call, Answer answer);

  // Whether the command reads the JSON text of its call itself.
  bool reads_json_text(std::string_view name) const;

  static CommandResult run_body(const CommandEntry& entry, const CommandCall& call, Services& services);

 private:
  // A call on its way, and whether a host ran when it came: without one (a
  // test driving the table) its answer comes from the thread that ran it.
  struct Pending {
    CommandCall call;
    bool hosted;
  };
  // One run of the body; one that must wait (RunAgainWhen) runs again once
  // the work it waits for ended, holding no thread meanwhile.
  void attempt(const CommandEntry& entry, std::shared_ptr<const Pending> pending, Answer answer);

  Services& services_;
  const CommandTable& commands_;
  const CommandTable& plugin_commands_;
};

}  // namespace fq
