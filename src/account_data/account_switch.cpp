#include "account_data/account_switch.hpp"

#include <expected>
#include <fstream>
#include <vector>

#include "account_data/account_id.hpp"
#include "platform/json.hpp"
#include "platform/new_file.hpp"
#include "platform/path_names.hpp"
#include "restore/crash_point.hpp"

namespace fq {

namespace fs = std::filesystem;

namespace {

// One journal's move between two folders of D, named relative to it: "." for
// D itself, "accounts/<name>" for a parked journal.
struct Move {
  std::string from;
  std::string to;
};

struct SwitchPlan {
  std::string target;
  std::optional<std::string> former_owner;
  std::vector<Move> done;
  std::vector<Move> pending;
  bool undo = false;  // the moves put back a switch that failed; its request stays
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
  if (!list.is_array()) return std::nullopt;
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

std::string plan_text(const SwitchPlan& plan) {
  Json text = {{"target", plan.target},
               {"formerOwner", plan.former_owner ? Json(*plan.former_owner) : Json(nullptr)},
               {"done", moves_json(plan.done)},
               {"pending", moves_json(plan.pending)},
               {"undo", plan.undo}};
  return text.dump();
}

std::optional<SwitchPlan> parse_plan(const std::string& text) {
  const Json json = Json::parse(text, nullptr, false);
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
  if (!done || !pending) return std::nullopt;
  plan.done = std::move(*done);
  plan.pending = std::move(*pending);
  plan.undo = json["undo"].get<bool>();
  return plan;
}

class SwitchRun {
 public:
  SwitchRun(const fs::path& data_dir, const SwitchHooks& hooks, SwitchReport& report)
      : data_(data_dir), hooks_(hooks), report_(report) {}

  // The steps of a switch that an earlier start did not finish; none when
  // there are none. An error: they are there but cannot be read.
  std::expected<std::optional<SwitchPlan>, std::string> interrupted() const {
    std::ifstream in(steps_file(), std::ios::binary);
    if (!in) {
      if (!present(steps_file())) return std::nullopt;
      return std::unexpected("reading " + steps_file().string());
    }
    std::string text((std::istreambuf_iterator<char>(in)), {});
    auto plan = parse_plan(text);
    if (!plan) return std::unexpected(steps_file().string() + " holds no switch steps");
    return plan;
  }

  std::expected<void, std::string> save(const SwitchPlan& plan) const {
    return replace_file(steps_file(), plan_text(plan));
  }

  void step(std::string_view name) const {
    if (hooks_.step) hooks_.step(name);
    else crash_point(name);
  }

  // Carries out the plan's pending moves and then its end: the target becomes
  // the owner, or (undo) the request stays for the next start. False when it
  // stopped at a failure, which the report then holds.
  bool run(SwitchPlan plan) {
    while (!plan.pending.empty()) {
      const Move next = plan.pending.front();
      if (auto error = move(next)) return failed(plan, true, describe(error, next));
      plan.done.push_back(next);
      plan.pending.erase(plan.pending.begin());
      if (auto saved = save(plan); !saved) return failed(plan, false, saved.error());
      step("switch-move-done");
    }
    std::error_code ec;
    if (plan.undo) {
      fs::remove(steps_file(), ec);
      return true;
    }
    if (auto written = write_account_id_file(data_ / "account-owner", plan.target); !written)
      return failed(plan, false, "writing the owner marker: " + written.error());
    step("switch-owner-written");
    report_.completed = true;
    report_.former_owner = plan.former_owner;
    report_.target = plan.target;
    // The steps go last: until then a kill only makes the next start end the switch again.
    fs::remove(data_ / "account-switch", ec);
    if (ec) report_.failure = "removing " + (data_ / "account-switch").string() + ": " + ec.message();
    fs::remove(steps_file(), ec);
    return true;
  }

 private:
  fs::path folder(const std::string& relative) const { return relative == "." ? data_ : data_ / relative; }
  fs::path steps_file() const { return data_ / kSwitchStepsFile; }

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

  // Undoes what the plan moved, newest first, including the move it stopped
  // in. The undoing is written down first, so a kill during it is finished at
  // the next start.
  bool failed(const SwitchPlan& plan, bool in_move, std::string text) {
    if (!report_.failure) report_.failure = std::move(text);
    if (plan.undo) {
      report_.journal_unsafe = true;
      return false;
    }
    SwitchPlan back{plan.target, plan.former_owner, {}, {}, true};
    if (in_move) back.pending.push_back({plan.pending.front().to, plan.pending.front().from});
    for (auto it = plan.done.rbegin(); it != plan.done.rend(); ++it) back.pending.push_back({it->to, it->from});
    if (!save(back) || !run(std::move(back))) report_.journal_unsafe = true;
    return false;
  }

  const fs::path& data_;
  const SwitchHooks& hooks_;
  SwitchReport& report_;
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
  // completed (its request is then tried again below).
  auto interrupted = run.interrupted();
  if (!interrupted) {
    report.failure = interrupted.error();
    report.journal_unsafe = true;
    return report;
  }
  if (*interrupted && (!run.run(std::move(**interrupted)) || report.completed)) return report;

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

  SwitchPlan plan{*target, owner, {}, {}, false};
  if (has_journal_data(data_dir))
    plan.pending.push_back(
        {".", "accounts/" + parked_journal_folder(data_dir, owner.value_or("unclaimed")).filename().string()});
  if (has_journal_data(data_dir / "accounts" / *target)) plan.pending.push_back({"accounts/" + *target, "."});
  if (auto saved = run.save(plan); !saved) {
    report.failure = "writing the switch steps: " + saved.error();
    return report;
  }
  run.step("switch-planned");
  run.run(std::move(plan));
  return report;
}

}  // namespace fq
