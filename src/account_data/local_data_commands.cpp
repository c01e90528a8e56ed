/*
 * Registers two commands on the local account data. `claim` takes the signed-in account id from
 * the Auth state, checks it and hands it to `claim_local_data` with the app data folder. On a
 * Switch outcome it reports a failure that the start-up switch left in LocalDataState. On a
 * Claimed outcome it labels unlabelled backups for that account. `forget` removes local data only
 * for the account that Auth recorded as deleted in this run, after lower-casing the id it was
 * given.
 */
#include "account_data/local_data_commands.hpp"

#include <algorithm>
#include <cctype>
#include <fmt/format.h>

#include "account/auth_client.hpp"
#include "account_data/account_id.hpp"
#include "account_data/local_data.hpp"
#include "account_data/local_data_state.hpp"
#include "platform/services.hpp"
#include "restore/backup_folders.hpp"

namespace fq {

namespace {

constexpr const char* kUnexpectedId = "Unexpected account id.";

CommandResult claim(const CommandCall&, Services& services) {
  auto id = current_account_id(services.state().get<Auth>());
  if (!id) return fail("Not signed in.");
  if (!is_account_id(*id)) return fail(kUnexpectedId);
  auto data = services.paths().app_data_dir();
  if (!data) return fail(data.error());
  auto outcome = claim_local_data(*data, *id);
  if (!outcome) return fail(outcome.error());
  // With no LocalDataState, or no failure stored in it, the Switch outcome is returned as its text
  // like any other outcome.
  if (*outcome == ClaimOutcome::Switch) {
    // A switch that failed at this start would fail again: report it rather
    // than restarting over and over.
    if (auto* state = services.state().try_get<LocalDataState>()) {
      std::lock_guard lock(state->mutex);
      if (state->switch_failure) return fail(fmt::format("Could not switch account data: {}", *state->switch_failure));
    }
  }
  if (*outcome == ClaimOutcome::Claimed) {
    // A missing backups folder is not an error here; labelling is simply skipped.
    if (auto backups = backups_dir(services.paths())) label_unlabelled_backups(*backups, *id);
  }
  return OrderedJson(claim_outcome_text(*outcome));
}

CommandResult forget(const CommandCall& call, Services& services) {
  auto account_id = Args(call.name, call.args).get<std::string>("accountId");
  if (!is_account_id(account_id)) return fail(kUnexpectedId);
  std::string id = account_id;
  // The id is lowered byte by byte before the comparison, so "AB12" is compared as "ab12".
  std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Only the account deleted on the server in this run may lose its local data.
  Auth* auth = services.state().try_get<Auth>();
  // With no Auth state, no deleted account can have been recorded, so the call is refused with the
  // same text as a mismatch.
  if (!auth) return fail(kUnexpectedId);
  {
    std::lock_guard lock(auth->deleted_mutex);
    if (auth->deleted_account_id != id) return fail(kUnexpectedId);
  }
  auto data = services.paths().app_data_dir();
  if (!data) return fail(data.error());
  std::optional<std::filesystem::path> backups;
  // The backups folder is optional: when none is found, forget_local_data gets nullopt and still
  // runs on the data folder.
  if (auto found = backups_dir(services.paths())) backups = *found;
  auto removed = forget_local_data(*data, backups, id);
  if (!removed) return fail(removed.error());
  return OrderedJson(*removed);
}

}  // namespace

void register_local_data_commands(CommandTable& table) {
  // Claim is registered as async, and forget as sync.
  table.add("local_data_claim", CommandMode::Async, claim);
  table.add("local_data_forget", CommandMode::Sync, forget);
}

}  // namespace fq
