#pragma once
// The pending account switch, carried out at start-up before anything opens
// the journal: the owner's journal is parked under D/accounts, the target's
// parked journal comes back, the target becomes the owner, and the AI keys
// follow the journal. A journal (the database with its -wal and -shm files and
// the screenshots) always moves as one unit. The moves are written down in
// D/"account-switch-steps" before the first one and kept up to date after
// each, so a switch that a kill cut short is finished at the next start, and
// one that failed is undone (at once, or at the next start when the undoing
// was cut short too). Keys the keyring would not move stay written down, and
// are moved at a later start. When the steps are lost, so is whose AI keys are
// in use: those are set aside under names no account reads.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/keychain.hpp"

namespace fq {

// The four entries of one journal, in the order they move.
inline constexpr const char* kJournalEntries[] = {"fernquill.db", "fernquill.db-wal", "fernquill.db-shm",
                                                  "screenshots"};
inline constexpr const char* kSwitchStepsFile = "account-switch-steps";
// Steps that cannot be read are kept under this name (or with "-2", "-3" ...).
inline constexpr const char* kDamagedStepsFile = "account-switch-steps.damaged";
// There while the AI keys in use may be anyone's: written before unreadable
// steps are set aside, removed once those keys are set aside too.
inline constexpr const char* kKeysOwnerUnknownFile = "ai-keys-owner-unknown";

bool has_journal_data(const std::filesystem::path& folder);

// D/accounts/name, or name-2, name-3 ... when that already holds a journal.
std::filesystem::path parked_journal_folder(const std::filesystem::path& data_dir, const std::string& name);

// One rename; tests replace it to make a rename fail.
using RenameEntry = std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)>;
std::error_code rename_entry(const std::filesystem::path& from, const std::filesystem::path& to);

struct SwitchHooks {
  RenameEntry rename = rename_entry;
  // Called after each change on disk ("switch-planned", "switch-entry-moved",
  // "switch-move-done", "switch-owner-written", "switch-key-copied",
  // "switch-key-moved", "switch-keys-moved", "switch-keys-marked",
  // "switch-key-set-aside-copied", "switch-keys-set-aside"): the points where
  // a kill can cut the switch. By default the test builds' FERNQUILL_CRASH_AT
  // stops there.
  std::function<void(std::string_view step)> step;
  // The keyring the AI keys move in; without one no keys move.
  Keychain* keychain = nullptr;
};

struct SwitchReport {
  bool completed = false;                   // the target's journal is now the one in D
  std::optional<std::string> former_owner;  // none: the parked journal had no owner
  std::string target;
  std::optional<std::string> failure;       // for "Could not switch account data: {}"
  bool journal_unsafe = false;              // part of a journal is elsewhere than its database
  std::optional<std::string> keys_failure;  // for "Could not switch AI keys: {}": some are still to move,
                                            // or the keys in use may be anyone's
  std::vector<std::string> keys_set_aside;  // kinds whose key in use was set aside, its owner unknown
  std::optional<std::filesystem::path> damaged_steps;  // where unreadable steps were set aside
};

SwitchReport carry_out_pending_switch(const std::filesystem::path& data_dir, const SwitchHooks& hooks = {});

}  // namespace fq
