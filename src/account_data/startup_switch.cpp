/*
 * Runs the pending account switch at start, giving it the keychain when one is available. It
 * writes each part of the SwitchReport to standard error and passes set-aside keys and key
 * failures to the AI key state. It stores the data failure in LocalDataState for this run's claim.
 * It returns false only when the switch failed and the journal was reported as split.
 */
#include "account_data/startup_switch.hpp"

#include <fmt/format.h>
#include <iostream>

#include "account_data/local_data_state.hpp"
#include "ai/key_switch.hpp"
#include "platform/keychain_access.hpp"

namespace fq {

bool switch_account_data_at_start(Services& services, const std::filesystem::path& data_dir) {
  SwitchHooks hooks;
  auto* keys = services.state().try_get<KeychainAccess>();
  // The keychain hook stays empty when there is no KeychainAccess state or it holds no keychain.
  if (keys && keys->keychain) hooks.keychain = keys->keychain.get();
  const SwitchReport report = carry_out_pending_switch(data_dir, hooks);
  auto* state = services.state().try_get<LocalDataState>();
  if (report.damaged_steps)
    std::cerr << "Unreadable account switch steps were kept as " << report.damaged_steps->string() << std::endl;
  if (!report.keys_set_aside.empty()) {
    std::string kinds;
    for (const std::string& kind : report.keys_set_aside) kinds += (kinds.empty() ? "" : ", ") + kind;
    std::cerr << "AI keys in use whose account is not known were set aside: " << kinds << std::endl;
    // Logging alone would not let the page ask about these kinds; note_set_aside_keys is what
    // makes them answerable later.
    note_set_aside_keys(services, report.keys_set_aside);
  }
  if (report.keys_failure) {
    const std::string line = fmt::format("Could not switch AI keys: {}", *report.keys_failure);
    std::cerr << line << std::endl;
    hold_back_ai_keys(services, line);
  }
  if (!report.failure) return true;
  const std::string line = fmt::format("Could not switch account data: {}", *report.failure);
  std::cerr << line << std::endl;
  // The failure is kept only when the switch did not complete. A completed switch that still
  // reported a failure is logged, but it does not block the claim.
  if (state && !report.completed) {
    std::lock_guard lock(state->mutex);
    state->switch_failure = *report.failure;
  }
  // A failed switch with a journal that is still whole lets the rest of the start-up hook run.
  if (!report.journal_unsafe) return true;
  if (state) {
    std::lock_guard lock(state->mutex);
    state->journal_closed = line + " (the journal is split; it is not opened)";
  }
  return false;
}

}  // namespace fq
