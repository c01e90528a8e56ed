/*
 * Decides after each sign-in whether the journal in D stays, is claimed, or must be switched (by
 * writing an "account-switch" request for the start-up switch to carry out). It also labels
 * backups without an owner and removes a deleted account's parked journal and backups. Ids are
 * lower-cased before any comparison, because markers read back in lower case. journal_erased
 * serves both the claim and the forgetting, so neither hands on a journal that still holds
 * something.
 */
#include "account_data/local_data.hpp"

#include <algorithm>
#include <cctype>
#include <sqlite3.h>

#include "account_data/account_id.hpp"
#include "account_data/account_switch.hpp"

namespace fq {

namespace fs = std::filesystem;

const char* claim_outcome_text(ClaimOutcome outcome) {
  switch (outcome) {
    case ClaimOutcome::Same: return "same";
    case ClaimOutcome::Claimed: return "claimed";
    case ClaimOutcome::Switch: return "switch";
  }
  // Reached only for a value outside the three named outcomes.
  return "same";
}

std::expected<ClaimOutcome, std::string> claim_local_data(const fs::path& data_dir, const std::string& account_id) {
  std::string id = account_id;
  // An id differing only in case from the marker's still counts as the same account.
  std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto owner = read_account_id_file(data_dir / "account-owner");
  // An absent or damaged owner marker reads as no id, which never equals id.
  if (owner == id) {
    std::error_code ignored;
    // A request left from an earlier sign-in would otherwise switch away from the account now
    // signed in; failing to remove it is ignored.
    fs::remove(data_dir / "account-switch", ignored);
    return ClaimOutcome::Same;
  }
  // Another account owns the journal, so it is parked at the next start rather than taken over.
  if (owner) {
    if (auto written = write_account_id_file(data_dir / "account-switch", id); !written)
      return std::unexpected(written.error());
    return ClaimOutcome::Switch;
  }
  // The account's own journal parked here (set aside when another account
  // signed in) comes back rather than an empty journal being claimed over it.
  if (has_journal_data(data_dir / "accounts" / id) && journal_erased(data_dir)) {
    if (auto written = write_account_id_file(data_dir / "account-switch", id); !written)
      return std::unexpected(written.error());
    return ClaimOutcome::Switch;
  }
  std::error_code ec;
  // D may not exist yet on a first run.
  fs::create_directories(data_dir, ec);
  if (ec) return std::unexpected(ec.message());
  if (auto written = write_account_id_file(data_dir / "account-owner", id); !written)
    return std::unexpected(written.error());
  return ClaimOutcome::Claimed;
}

void label_unlabelled_backups(const fs::path& backups, const std::string& account_id) {
  std::error_code ec;
  fs::directory_iterator it(backups, ec);
  if (ec) return;
  // A listing error ends the labelling quietly, as does any later one.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    std::error_code entry_ec;
    if (!it->is_directory(entry_ec) || entry_ec) continue;
    // A backup that already has a valid marker keeps its owner.
    if (read_account_marker(it->path())) continue;
    (void)write_account_id_file(it->path() / ".account", account_id);
  }
}

bool journal_erased(const fs::path& data_dir) {
  std::error_code ec;
  // Any file at any depth under screenshots means the journal is not erased.
  for (fs::recursive_directory_iterator it(data_dir / "screenshots", ec), end; !ec && it != end; it.increment(ec))
    if (!it->is_directory(ec)) return false;
  const fs::path database = data_dir / "fernquill.db";
  if (!fs::exists(database, ec)) return true;
  sqlite3* db = nullptr;
  // A database that cannot be opened counts as holding something; the 2000 ms busy timeout lets a
  // lock held by another connection clear first.
  bool erased = sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
  if (erased) sqlite3_busy_timeout(db, 2000);
  // A table the journal does not have yet holds nothing; any other failure
  // counts as holding something.
  for (const char* table : {"trades", "screenshots", "candles"}) {
    if (!erased) break;
    sqlite3_stmt* statement = nullptr;
    const std::string sql = std::string("SELECT EXISTS (SELECT 1 FROM ") + table + ")";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
      // EXISTS yields 1 when the table has a row, so only 0 keeps erased true.
      erased = sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_int64(statement, 0) == 0;
    } else {
      erased = std::string(sqlite3_errmsg(db)).starts_with("no such table");
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return erased;
}

std::expected<std::uint64_t, std::string> forget_local_data(const fs::path& data_dir,
                                                            const std::optional<fs::path>& backups,
                                                            const std::string& account_id) {
  std::string id = account_id;
  std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::error_code ec;
  const fs::path parked = data_dir / "accounts" / id;
  // When the parked journal cannot be removed, nothing else is touched.
  if (fs::exists(parked, ec)) {
    fs::remove_all(parked, ec);
    if (ec) return std::unexpected(ec.message());
  }
  std::uint64_t removed = 0;
  if (backups) {
    fs::directory_iterator it(*backups, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::error_code entry_ec;
      if (!it->is_directory(entry_ec) || entry_ec) continue;
      if (read_account_marker(it->path()) != id) continue;
      fs::remove_all(it->path(), entry_ec);
      // Failing here returns an error, and the count of folders already removed is lost.
      if (entry_ec) return std::unexpected(entry_ec.message());
      ++removed;
    }
  }
  if (read_account_id_file(data_dir / "account-owner") == id) {
    // The marker goes only with the journal: an unerased journal must not pass
    // to the next account that signs in.
    if (!journal_erased(data_dir))
      return std::unexpected(std::string("The journal on this computer was not erased, so it stays with the deleted account."));
    fs::remove(data_dir / "account-owner", ec);
    if (ec) return std::unexpected(ec.message());
  }
  // Example: two backups marked with the id give 2.
  return removed;
}

}  // namespace fq
