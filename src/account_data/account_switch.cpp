#include "account_data/account_switch.hpp"

#include <cerrno>
#include <cstring>
#include <expected>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "account_data/account_id.hpp"
#include "ai/api_keys.hpp"
#include "platform/json_strict.hpp"
#include "platform/new_file.hpp"
#include "platform/path_names.hpp"
#include "restore/crash_point.hpp"

namespace fq {

namespace fs = std::filesystem;

namespace {

// A plan is a few hundred bytes; anything much larger is not one.
constexpr std::size_t kMaxStepsBytes = 64 * 1024;
// Keys the keyring would not move wait for a later start, each switch's after
// the one before; past this many waiting switches no further switch starts.
constexpr std::size_t kMaxWaitingKeyMoves = 16;
constexpr const char* kUnclaimed = "unclaimed";

// One journal's move between two folders of D, named relative to it: "." for
// D itself, "accounts/<name>" for a parked journal.
struct Move {
  std::string from;
  std::string to;
};

// The AI keys' move of one switch: from the former owner's (an id or
// "unclaimed") to the new owner's, `done` of its steps taken.
struct KeysMove {
  std::string from;
  std::string to;
  std::size_t done = 0;
};

struct SwitchPlan {
  std::string target;
  std::optional<std::string> former_owner;
  std::vector<Move> done;
  std::vector<Move> pending;
  bool undo = false;           // the moves put back a switch that failed; its request stays
  bool owner_written = false;  // the journal's part is over: only keys remain
  std::vector<KeysMove> keys;  // in the order of their switches
};

bool present(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

bool valid_folder(std::string_view folder) {
  constexpr std::string_view kAccounts = "accounts/";
  return folder == "." || (folder.starts_with(kAccounts) && is_plain_name(folder.substr(kAccounts.size())));
}

Json moves_json(const std::vector<Move>& moves) {
  Json list = Json::array();
  for (const Move& move : moves) list.push_back({{"from", move.from}, {"to", move.to}});
  return list;
}

std::optional<std::vector<Move>> moves_from(const Json& list) {
  if (!list.is_array() || list.size() > 8) return std::nullopt;
  std::vector<Move> moves;
  for (const Json& item : list) {
    if (!item.is_object() || !item.contains("from") || !item.contains("to") || !item["from"].is_string() ||
        !item["to"].is_string())
      return std::nullopt;
    Move move{item["from"].get<std::string>(), item["to"].get<std::string>()};
    if (!valid_folder(move.from) || !valid_folder(move.to)) return std::nullopt;
    moves.push_back(std::move(move));
  }
  return moves;
}

Json keys_json(const std::vector<KeysMove>& keys) {
  Json list = Json::array();
  for (const KeysMove& move : keys) list.push_back({{"from", move.from}, {"to", move.to}, {"done", move.done}});
  return list;
}

std::optional<std::string> key_owner(const Json& value, bool unclaimed_allowed) {
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  if (unclaimed_allowed && text == kUnclaimed) return text;
  return normalize_account_id(text);
}

// Older steps have no keys: none are waiting.
std::optional<std::vector<KeysMove>> keys_from(const Json& list) {
  if (list.is_null()) return std::vector<KeysMove>{};
  if (!list.is_array() || list.size() > kMaxWaitingKeyMoves) return std::nullopt;
  std::vector<KeysMove> keys;
  for (const Json& item : list) {
    if (!item.is_object() || !item.contains("from") || !item.contains("to") || !item.contains("done") ||
        !item["done"].is_number_unsigned())
      return std::nullopt;
    auto from = key_owner(item["from"], true);
    auto to = key_owner(item["to"], false);
    const auto done = item["done"].get<std::uint64_t>();
    if (!from || !to || done >= ai::kSwitchKeySteps) return std::nullopt;
    keys.push_back({*from, *to, static_cast<std::size_t>(done)});
  }
  return keys;
}

std::string plan_text(const SwitchPlan& plan) {
  Json text = {{"target", plan.target},
               {"formerOwner", plan.former_owner ? Json(*plan.former_owner) : Json(nullptr)},
               {"done", moves_json(plan.done)},
               {"pending", moves_json(plan.pending)},
               {"undo", plan.undo},
               {"ownerWritten", plan.owner_written},
               {"keys", keys_json(plan.keys)}};
  return text.dump();
}

std::optional<SwitchPlan> parse_plan(std::string_view text) {
  auto parsed = parse_strict_json(text);
  if (!parsed) return std::nullopt;
  const Json& json = *parsed;
  if (!json.is_object() || !json.contains("target") || !json["target"].is_string() || !json.contains("undo") ||
      !json["undo"].is_boolean() || !json.contains("formerOwner"))
    return std::nullopt;
  SwitchPlan plan;
  auto target = normalize_account_id(json["target"].get<std::string>());
  if (!target) return std::nullopt;
  plan.target = *target;
  if (!json["formerOwner"].is_null()) {
    if (!json["formerOwner"].is_string()) return std::nullopt;
    plan.former_owner = normalize_account_id(json["formerOwner"].get<std::string>());
    if (!plan.former_owner) return std::nullopt;
  }
  auto done = moves_from(json.value("done", Json()));
  auto pending = moves_from(json.value("pending", Json()));
  auto keys = keys_from(json.value("keys", Json()));
  if (!done || !pending || !keys) return std::nullopt;
  const Json owner_written = json.value("ownerWritten", Json(false));
  if (!owner_written.is_boolean()) return std::nullopt;
  plan.done = std::move(*done);
  plan.pending = std::move(*pending);
  plan.keys = std::move(*keys);
  plan.undo = json["undo"].get<bool>();
  plan.owner_written = owner_written.get<bool>();
  // Only the journal's part moves folders: a plan past it has none left.
  if (plan.owner_written && (plan.undo || !plan.pending.empty())) return std::nullopt;
  return plan;
}

// The whole of a small regular file, never through a link, and never waiting
// on something that is not a file.
std::expected<std::string, std::string> read_small_file(const fs::path& file, std::size_t limit) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  struct stat info {};
  std::string text;
  std::string error;
  if (::fstat(fd, &info) != 0) error = std::strerror(errno);
  else if (!S_ISREG(info.st_mode)) error = "not a file";
  char buffer[4096];
  while (error.empty()) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = std::strerror(errno);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > limit) error = "larger than switch steps can be";
  }
  ::close(fd);
  if (!error.empty()) return std::unexpected(error);
  return text;
}

// A folder holding part of a journal without its database is what a move
// cut short leaves (the database moves first). A parking folder that cannot
// be listed may hide one.
std::optional<fs::path> half_moved_journal(const fs::path& data_dir) {
  auto split = [](const fs::path& folder) { return has_journal_data(folder) && !present(folder / kJournalEntries[0]); };
  if (split(data_dir)) return data_dir;
  const fs::path accounts = data_dir / "accounts";
  std::error_code ec;
  const auto status = fs::symlink_status(accounts, ec);
  if (!fs::exists(status)) return std::nullopt;
  if (!fs::is_directory(status)) return std::nullopt;
  for (fs::directory_iterator it(accounts, ec), end; it != end; it.increment(ec)) {
    if (ec) return accounts;
    std::error_code entry_ec;
    if (it->is_symlink(entry_ec) || !it->is_directory(entry_ec)) continue;
    if (split(it->path())) return it->path();
  }
  if (ec) return accounts;
  return std::nullopt;
}

class SwitchRun {
 public:
  SwitchRun(const fs::path& data_dir, const SwitchHooks& hooks, SwitchReport& report)
      : data_(data_dir), hooks_(hooks), report_(report) {}

  // The steps of a switch that an earlier start did not finish; none when
  // there are none. An error: something is there but it holds no steps.
  std::expected<std::optional<SwitchPlan>, std::string> interrupted() const {
    if (!present(steps_file())) return std::nullopt;
    auto text = read_small_file(steps_file(), kMaxStepsBytes);
    if (!text) return std::unexpected("reading " + steps_file().string() + ": " + text.error());
    auto plan = parse_plan(*text);
    if (!plan) return std::unexpected(steps_file().string() + " holds no switch steps");
    return plan;
  }

  // Keeps steps that cannot be read under a name of their own, so that a new
  // switch can write its steps.
  std::expected<fs::path, std::string> set_aside_steps() const {
    for (int n = 1; n <= 100; ++n) {
      const fs::path aside =
          data_ / (n == 1 ? std::string(kDamagedStepsFile) : std::string(kDamagedStepsFile) + "-" + std::to_string(n));
      auto renamed = rename_to_new(steps_file(), aside);
      if (!renamed) return std::unexpected("setting aside " + steps_file().string() + ": " + renamed.error().message());
      if (*renamed == NewFile::Written) return aside;
    }
    return std::unexpected("setting aside " + steps_file().string() + ": every name for it is taken");
  }

  // Whose keys are in use went with the steps: that is written down before
  // the steps go, so a kill in between finds the steps again.
  std::expected<void, std::string> mark_keys_owner_unknown() const { return replace_file(keys_marker(), ""); }

  // Keys in use whose owner is unknown go aside before any key moves; until
  // they have, no key moves in this run and the keys in use stay closed.
  void set_aside_keys_of_unknown_owner() {
    if (!present(keys_marker())) return;
    if (!hooks_.keychain) return hold("the keyring is not available");
    auto kinds = ai::set_aside_keys_in_use(*hooks_.keychain, [this] { step("switch-key-set-aside-copied"); });
    if (!kinds) return hold("setting aside the keys in use, whose account is not known: " + kinds.error());
    report_.keys_set_aside = std::move(*kinds);
    // Left behind, it would set aside the key the account enters next.
    std::error_code ec;
    fs::remove(keys_marker(), ec);
    if (ec) return hold("removing " + keys_marker().string() + ": " + ec.message());
    step("switch-keys-set-aside");
  }

  void hold(std::string why) {
    keys_held_ = why;
    report_.keys_failure = std::move(why);
  }
  const std::optional<std::string>& keys_held() const { return keys_held_; }

  std::expected<void, std::string> save(const SwitchPlan& plan) const {
    return replace_file(steps_file(), plan_text(plan));
  }

  void step(std::string_view name) const {
    if (hooks_.step) hooks_.step(name);
    else crash_point(name);
  }

  // Carries out the plan's pending moves and then its end: the target becomes
  // the owner, or (undo) the request stays for the next start; then the keys
  // move. False when the journal's part stopped at a failure, which the
  // report then holds; keys that did not move are in the report's
  // keys_failure and stay written down (in the plan, too).
  bool run(SwitchPlan& plan) {
    while (!plan.pending.empty()) {
      const Move next = plan.pending.front();
      if (auto error = move(next)) return failed(plan, true, describe(error, next));
      plan.done.push_back(next);
      plan.pending.erase(plan.pending.begin());
      if (auto saved = save(plan); !saved) return failed(plan, false, saved.error());
      step("switch-move-done");
    }
    if (!plan.undo && !plan.owner_written) {
      if (auto written = write_account_id_file(data_ / "account-owner", plan.target); !written)
        return failed(plan, false, "writing the owner marker: " + written.error());
      step("switch-owner-written");
      report_.completed = true;
      report_.former_owner = plan.former_owner;
      report_.target = plan.target;
      // Until the steps say the owner is written, a kill only makes the next
      // start end the switch again; from then on a new request may be written
      // by this run's sign-in, which must stay.
      std::error_code ec;
      fs::remove(data_ / "account-switch", ec);
      if (ec) report_.failure = "removing " + (data_ / "account-switch").string() + ": " + ec.message();
      plan.owner_written = true;
      if (hooks_.keychain) add_keys_move(plan.keys, {plan.former_owner.value_or(kUnclaimed), plan.target});
      if (auto saved = save(plan); !saved) {
        report_.keys_failure = "writing the switch steps: " + saved.error();
        return true;
      }
    }
    if (!move_keys(plan)) return true;
    std::error_code ec;
    fs::remove(steps_file(), ec);
    return true;
  }

  // A switch whose keys have not begun moving followed by the next one is
  // the same as one from the first's former owner to the second's target.
  static void add_keys_move(std::vector<KeysMove>& keys, KeysMove next) {
    if (!keys.empty() && keys.back().done == 0 && keys.back().to == next.from) keys.back().to = next.to;
    else keys.push_back(std::move(next));
  }

 private:
  fs::path folder(const std::string& relative) const { return relative == "." ? data_ : data_ / relative; }
  fs::path steps_file() const { return data_ / kSwitchStepsFile; }
  fs::path keys_marker() const { return data_ / kKeysOwnerUnknownFile; }

  std::string describe(const std::error_code& error, const Move& move) const {
    return "moving the journal from " + folder(move.from).string() + " to " + folder(move.to).string() + ": " +
           error.message();
  }

  // Every entry still in `from` goes to `to`; entries already moved (by a run
  // that a kill cut short) are skipped, and none ever replaces one in `to`.
  std::error_code move(const Move& move) {
    const fs::path from = folder(move.from), to = folder(move.to);
    std::error_code ec;
    fs::create_directories(to, ec);
    if (ec) return ec;
    for (const char* entry : kJournalEntries) {
      if (!present(from / entry)) continue;
      if (present(to / entry)) return std::make_error_code(std::errc::file_exists);
      if (auto error = hooks_.rename(from / entry, to / entry)) return error;
      step("switch-entry-moved");
    }
    if (move.from != ".") fs::remove(from, ec);  // only when empty; a failure leaves an empty folder
    return {};
  }

  // The waiting keys' moves, one key at a time, each written down once done.
  // A move cut short by a kill is taken again from its start: its source
  // still holds the key, or it is empty and the move does nothing.
  bool move_keys(SwitchPlan& plan) {
    const bool any = !plan.keys.empty();
    while (!plan.keys.empty()) {
      if (keys_held_) {
        report_.keys_failure = *keys_held_;
        return false;
      }
      if (!hooks_.keychain) {
        report_.keys_failure = "the keyring is not available";
        return false;
      }
      KeysMove& keys = plan.keys.front();
      const ai::KeyMove next = ai::switch_key_step(keys.done, keys.from, keys.to);
      if (auto moved = ai::move_api_key(*hooks_.keychain, next.source, next.target,
                                        [this] { step("switch-key-copied"); });
          !moved) {
        report_.keys_failure = moved.error();
        return false;
      }
      if (++keys.done == ai::kSwitchKeySteps) plan.keys.erase(plan.keys.begin());
      if (auto saved = save(plan); !saved) {
        report_.keys_failure = "writing the switch steps: " + saved.error();
        return false;
      }
      step("switch-key-moved");
    }
    if (any) step("switch-keys-moved");
    return true;
  }

  // Undoes what the plan moved, newest first, including the move it stopped
  // in. The undoing is written down first, so a kill during it is finished at
  // the next start. Keys still waiting from earlier switches stay written down.
  bool failed(const SwitchPlan& plan, bool in_move, std::string text) {
    if (!report_.failure) report_.failure = std::move(text);
    if (plan.undo) {
      report_.journal_unsafe = true;
      return false;
    }
    SwitchPlan back{plan.target, plan.former_owner, {}, {}, true, false, plan.keys};
    if (in_move) back.pending.push_back({plan.pending.front().to, plan.pending.front().from});
    for (auto it = plan.done.rbegin(); it != plan.done.rend(); ++it) back.pending.push_back({it->to, it->from});
    if (!save(back) || !run(back)) report_.journal_unsafe = true;
    return false;
  }

  const fs::path& data_;
  const SwitchHooks& hooks_;
  SwitchReport& report_;
  std::optional<std::string> keys_held_;
};

}  // namespace

bool has_journal_data(const fs::path& folder) {
  for (const char* entry : kJournalEntries)
    if (present(folder / entry)) return true;
  return false;
}

fs::path parked_journal_folder(const fs::path& data_dir, const std::string& name) {
  const fs::path accounts = data_dir / "accounts";
  fs::path candidate = accounts / name;
  for (int n = 2; has_journal_data(candidate); ++n) candidate = accounts / (name + "-" + std::to_string(n));
  return candidate;
}

std::error_code rename_entry(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  return ec;
}

SwitchReport carry_out_pending_switch(const fs::path& data_dir, const SwitchHooks& hooks) {
  SwitchReport report;
  SwitchRun run(data_dir, hooks, report);
  // A switch cut short by a kill is ended first: finished, or its undoing
  // completed (its request is then tried again below). Keys it could not
  // move go on waiting, before those of a new switch.
  std::vector<KeysMove> waiting;
  auto interrupted = run.interrupted();
  if (!interrupted) {
    // Steps that cannot be read say nothing: the folders do. Only a journal
    // found in pieces stays closed, with everything left as it is, and so do
    // the keys in use, which may be anyone's.
    if (auto split = half_moved_journal(data_dir)) {
      report.failure = interrupted.error() + ", and " + split->string() + " holds part of a journal";
      report.journal_unsafe = true;
      run.hold(interrupted.error());
      return report;
    }
    // Keys may have been on their way between any two accounts: the ones in
    // use now belong to no one known. Without a keyring there are none.
    if (hooks.keychain) {
      if (auto marked = run.mark_keys_owner_unknown(); !marked) {
        report.failure = "writing the keys' mark: " + marked.error();
        run.hold(*report.failure);
        return report;
      }
      run.step("switch-keys-marked");
    }
    auto aside = run.set_aside_steps();
    if (!aside) {
      report.failure = aside.error();
      // The steps still there would set aside, at every start, the key entered meanwhile.
      run.hold(aside.error());
      return report;
    }
    report.damaged_steps = *aside;
  }
  run.set_aside_keys_of_unknown_owner();
  if (interrupted && *interrupted) {
    SwitchPlan& plan = **interrupted;
    if (!run.run(plan)) return report;
    waiting = std::move(plan.keys);
  }

  const fs::path switch_file = data_dir / "account-switch";
  std::error_code ec;
  auto target = read_account_id_file(switch_file);
  if (!target) {
    fs::remove(switch_file, ec);
    return report;
  }
  report.target = *target;
  auto owner = read_account_id_file(data_dir / "account-owner");
  report.former_owner = owner;
  if (owner == target) {
    fs::remove(switch_file, ec);
    if (ec) report.failure = ec.message();
    return report;
  }
  if (waiting.size() >= kMaxWaitingKeyMoves) {
    report.failure = "the AI keys of earlier switches are still to be moved";
    return report;
  }

  SwitchPlan plan{*target, owner, {}, {}, false, false, std::move(waiting)};
  if (has_journal_data(data_dir))
    plan.pending.push_back(
        {".", "accounts/" + parked_journal_folder(data_dir, owner.value_or("unclaimed")).filename().string()});
  if (has_journal_data(data_dir / "accounts" / *target)) plan.pending.push_back({"accounts/" + *target, "."});
  if (auto saved = run.save(plan); !saved) {
    report.failure = "writing the switch steps: " + saved.error();
    return report;
  }
  run.step("switch-planned");
  report.keys_failure = run.keys_held();  // this switch tries the waiting keys again, unless they are held
  run.run(plan);
  return report;
}

}  // namespace fq
