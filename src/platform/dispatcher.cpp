#include "platform/dispatcher.hpp"
#include "platform/utf8_text.hpp"

#include <fmt/format.h>
#include <iostream>
#include <memory>
#include <optional>

namespace fq {

CommandResult Dispatcher::run_body(const CommandEntry& entry, const CommandCall& call,
                                   Services& services) {
  try {
    return entry.body(call, services);
  } catch (const ArgError& e) {
    return fail(e.what());
  } catch (const std::exception& e) {
    std::cerr << "command " << call.name << " failed: " << e.what() << "\n";
    return fail(fmt::format("The command {} failed: {}", shorten_text(call.name), e.what()));
  }
}

bool Dispatcher::reads_json_text(std::string_view name) const {
  const CommandEntry* entry = name.starts_with("plugin:") ? plugin_commands_.find(name) : commands_.find(name);
  return entry != nullptr && entry->reads_json_text;
}

void Dispatcher::dispatch(CommandCall call, Answer answer) {
  const CommandEntry* entry = nullptr;
  if (call.name.starts_with("plugin:")) {
    if (!services_.context().permissions.allows(call.name)) {
      answer(fail(fmt::format("{} not allowed by the application's permissions", shorten_text(call.name))));
      return;
    }
    entry = plugin_commands_.find(call.name);
  } else {
    entry = commands_.find(call.name);
  }
  if (entry == nullptr) {
    answer(fail(fmt::format("Command {} not found", shorten_text(call.name))));
    return;
  }
  auto pending = std::make_shared<const Pending>(Pending{std::move(call), services_.host() != nullptr});
  if (entry->mode == CommandMode::Sync) return attempt(*entry, std::move(pending), std::move(answer));
  services_.runtime().spawn([this, entry, pending = std::move(pending), answer = std::move(answer)]() mutable {
    attempt(*entry, std::move(pending), std::move(answer));
  });
}

void Dispatcher::attempt(const CommandEntry& entry, std::shared_ptr<const Pending> pending, Answer answer) {
  std::optional<CommandResult> result;
  try {
    result = run_body(entry, pending->call, services_);
  } catch (RunAgainWhen& later) {
    // Called from whichever thread ends the work waited for (a connection's,
    // the restore's): the body runs again where the entry's mode says, a
    // synchronous one back on the main loop (dropped with it, once a host
    // that ran it has ended its loop).
    later.when([this, &entry, pending, answer]() mutable {
      auto again = [this, &entry, pending, answer]() mutable { attempt(entry, std::move(pending), std::move(answer)); };
      if (entry.mode == CommandMode::Sync && pending->hosted) {
        services_.post_main(std::move(again));
        return;
      }
      services_.runtime().spawn(std::move(again));
    });
    return;
  }
  if (!entry.answers) return;
  if (entry.mode == CommandMode::Sync || !pending->hosted) return answer(std::move(*result));
  // A host that has ended its loop (quit or restart) takes no answers.
  auto shared = std::make_shared<CommandResult>(std::move(*result));
  services_.post_main([answer = std::move(answer), shared]() { answer(std::move(*shared)); });
}

}  // namespace fq
