#include "account_data/account_switch.hpp"

#include <vector>

#include "account_data/account_id.hpp"

namespace fq {

namespace fs = std::filesystem;

namespace {

struct MoveOutcome {
  std::error_code error;  // the first failure, none when every entry moved
  bool undone = true;     // after a failure: every moved entry went back
};

// Renames the journal entries of `from` into `to`; on a failure the entries
// already moved go back, newest first.
MoveOutcome move_journal(const fs::path& from, const fs::path& to, const RenameEntry& rename) {
  std::vector<const char*> moved;
  for (const char* entry : kJournalEntries) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(from / entry, ec))) continue;
    if (auto error = rename(from / entry, to / entry)) {
      MoveOutcome outcome{error, true};
      for (auto it = moved.rbegin(); it != moved.rend(); ++it)
        if (rename(to / *it, from / *it)) outcome.undone = false;
      return outcome;
    }
    moved.push_back(entry);
  }
  return {};
}

std::string describe(const std::error_code& error, const fs::path& from, const fs::path& to) {
  return "moving the journal from " + from.string() + " to " + to.string() + ": " + error.message();
}

}  // namespace

bool has_journal_data(const fs::path& folder) {
  for (const char* entry : kJournalEntries) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(folder / entry, ec))) return true;
  }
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

SwitchReport carry_out_pending_switch(const fs::path& data_dir, const RenameEntry& rename) {
  SwitchReport report;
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

  auto fail = [&](std::string text, bool unsafe) {
    report.failure = std::move(text);
    report.journal_unsafe = unsafe;
    return report;
  };

  // Park the journal in D.
  std::optional<fs::path> parked;
  if (has_journal_data(data_dir)) {
    parked = parked_journal_folder(data_dir, owner.value_or("unclaimed"));
    fs::create_directories(*parked, ec);
    if (ec) return fail("creating " + parked->string() + ": " + ec.message(), false);
    if (auto moved = move_journal(data_dir, *parked, rename); moved.error)
      return fail(describe(moved.error, data_dir, *parked), !moved.undone);
  }
  auto unpark = [&]() { return !parked || !move_journal(*parked, data_dir, rename).error; };

  // Bring the target's journal back.
  const fs::path source = data_dir / "accounts" / *target;
  bool brought_back = false;
  if (has_journal_data(source)) {
    fs::create_directories(data_dir, ec);
    auto moved = ec ? MoveOutcome{ec, true} : move_journal(source, data_dir, rename);
    if (moved.error) {
      const bool safe = moved.undone && unpark();
      return fail(describe(moved.error, source, data_dir), !safe);
    }
    brought_back = true;
    fs::remove(source, ec);  // only when empty; a failure leaves an empty folder
    ec.clear();
  }

  if (auto written = write_account_id_file(data_dir / "account-owner", *target); !written) {
    bool safe = true;
    if (brought_back) {
      fs::create_directories(source, ec);
      safe = !ec && !move_journal(data_dir, source, rename).error;
    }
    safe = safe && unpark();
    return fail("writing the owner marker: " + written.error(), !safe);
  }

  report.completed = true;
  fs::remove(switch_file, ec);
  // The journal already moved; the next start finds the target as owner and drops the file.
  if (ec) report.failure = "removing " + switch_file.string() + ": " + ec.message();
  return report;
}

}  // namespace fq
