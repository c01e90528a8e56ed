#include "platform/dispatcher.hpp"
#include "platform/utf8_text.hpp"

#include <fmt/format.h>
#include <iostream>
#include <memory>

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
  if (entry->mode == CommandMode::Sync) {
    auto result = run_body(*entry, call, services_);
    if (entry->answers) answer(std::move(result));
    return;
  }
  // Without a host (a test driving the table) the answer comes from the worker.
  const bool hosted = services_.host() != nullptr;
  auto shared_call = std::make_shared<CommandCall>(std::move(call));
  services_.runtime().spawn([this, entry, shared_call, hosted, answer = std::move(answer)]() {
    auto result = std::make_shared<CommandResult>(run_body(*entry, *shared_call, services_));
    if (!hosted) return answer(std::move(*result));
    // A host that has ended its loop (quit or restart) takes no answers.
    services_.post_main([answer, result]() { answer(std::move(*result)); });
  });
}

}  // namespace fq
