#include "account_data/startup_switch.hpp"

#include <fmt/format.h>
#include <iostream>

#include "account_data/local_data_state.hpp"

namespace fq {

std::expected<SwitchReport, std::string> switch_account_data_at_start(Services& services,
                                                                      const std::filesystem::path& data_dir) {
  SwitchReport report = carry_out_pending_switch(data_dir);
  if (!report.failure) return report;
  const std::string line = fmt::format("Could not switch account data: {}", *report.failure);
  std::cerr << line << std::endl;
  if (!report.completed) {
    if (auto* state = services.state().try_get<LocalDataState>()) {
      std::lock_guard lock(state->mutex);
      state->switch_failure = *report.failure;
    }
  }
  if (report.journal_unsafe) return std::unexpected(line + " (the journal is split; it is not opened)");
  return report;
}

}  // namespace fq
