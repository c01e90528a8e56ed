#include "restore/restore_backup.hpp"

#include <functional>
#include <set>

#include "db/journal_ids.hpp"
#include "db/journal_transaction.hpp"
#include "db/migrations.hpp"
#include "lib/screenshot_files.hpp"
#include "platform/async_turn.hpp"
#include "platform/random_id.hpp"
#include "platform/services.hpp"
#include "platform/sql/registry.hpp"
#include "restore/backup_folders.hpp"
#include "restore/erased_screenshots.hpp"
#include "restore/journal_copy.hpp"
#include "restore/removal_retries.hpp"
#include "restore/replaced_files.hpp"
#include "restore/restore_refusal.hpp"

namespace fq {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kScratchPrefix = "restore-";
constexpr std::string_view kRestoredPrefix = "restored-";
constexpr std::size_t kUuidLength = 36;
const char* const kScratchCompanions[] = {"", "-journal", "-wal", "-shm"};
constexpr std::string_view kNoteSuffix = ".replaced";

// Restores run one after the other, each holding this for the whole
// command; one asked meanwhile waits for its turn without holding a thread.
AsyncTurn& restore_turn() {
  static AsyncTurn turn;
  return turn;
}

HeldTurn take_restore_turn() {
  AsyncTurn& turn = restore_turn();
  if (!turn.try_take()) throw RunAgainWhen{[&turn](std::function<void()> again) { turn.when_free(std::move(again)); }};
  return HeldTurn(turn);
}

void remove_scratch(const fs::path& scratch) {
  for (const char* suffix : kScratchCompanions) remove_file_with_retries(scratch.string() + suffix);
}

// "restore-<uuid>.db" with any of its companions' suffixes.
bool scratch_name(std::string_view name) {
  if (!name.starts_with(kScratchPrefix)) return false;
  name.remove_prefix(kScratchPrefix.size());
  if (!is_uuid_text(name.substr(0, kUuidLength))) return false;
  name.remove_prefix(std::min(name.size(), kUuidLength));
  for (const char* suffix : kScratchCompanions)
    if (name == std::string(".db") + suffix) return true;
  return false;
}

bool restored_name(std::string_view name) {
  return name.starts_with(kRestoredPrefix) && is_uuid_text(name.substr(kRestoredPrefix.size()));
}

// "restore-<uuid>.replaced": the note of a restore's replaced files; or an
// erase's, which start-up finishes the same way.
bool note_name(std::string_view name) {
  if (erase_note_name(name)) return true;
  return name.starts_with(kScratchPrefix) && is_uuid_text(name.substr(kScratchPrefix.size(), kUuidLength)) &&
         name.substr(kScratchPrefix.size() + kUuidLength) == kNoteSuffix;
}

std::expected<fs::path, std::string> checked_folder(const std::string& folder, const fs::path& backups) {
  auto canonical = folder_in_backups(folder, backups);
  // Not listed, and not whole until named.
  if (canonical && name_when_complete(*canonical)) return std::unexpected(std::string(kNotABackup));
  if (canonical) return *canonical;
  if (canonical.error() == FolderPlace::Missing) return std::unexpected(std::string("That backup no longer exists."));
  return std::unexpected(std::string("Only backups in Documents › Fern Quill Backups can be restored."));
}

// The screenshot files a cut-short restore noted and no row names now. The
// journal's rows still name them when the restore never committed.
void remove_replaced_files(const fs::path& note, const fs::path& screenshots, const std::set<fs::path>& named) {
  auto files = read_replaced_files(note);
  if (!files) {
    set_aside_replaced_note(note, files.error());
    return;
  }
  for (const auto& file : *files) {
    auto clean = clean_screenshot_path(file);
    if (clean && !named.contains(*clean)) (void)remove_screenshot_file(screenshots, *clean);
  }
  std::error_code ec;
  fs::remove(note, ec);
}

CommandResult restore_backup_as_text(const CommandCall& call, Services& services) {
  Args args(call.name, call.args);
  const auto folder = args.get<std::string>("folder");
  const auto safety_folder = args.get_optional<std::string>("safetyFolder");
  const HeldTurn restoring = take_restore_turn();
  // The copy runs on the blocking pool, which may wait there for its turn.
  JournalTransaction journal(services, page_journal(call), JournalChange::Restore, JournalTransaction::Wait::Block);

  auto backups = backups_dir(services.paths());
  if (!backups) return fail(backups.error());
  std::error_code ec;
  const fs::path canonical_backups = fs::canonical(*backups, ec);
  if (ec) return fail(ec.message());

  // The backup in progress that prepare_backup made for the data being
  // replaced; whatever stops the restore, it goes unless it was completed.
  std::optional<fs::path> safety;
  if (safety_folder) {
    auto checked = folder_in_backups(*safety_folder, canonical_backups);
    if (!checked || !name_when_complete(*checked) || fs::exists(fs::symlink_status(*checked / "fernquill.db", ec)))
      return fail("The safety backup must go into a new folder in Documents › Fern Quill Backups.");
    safety = *checked;
  }
  auto answer = [&]() -> CommandResult {
    auto backup = checked_folder(folder, canonical_backups);
    if (!backup) return fail(backup.error());
    const auto owner = read_data_owner(services.paths());
    if (!backup_owner_matches(*backup, owner)) return fail("That backup belongs to another account on this computer.");
    if (safety && !backup_owner_matches(*safety, owner))
      return fail("The safety backup must go into a new folder in Documents › Fern Quill Backups.");

    auto data_dir = services.paths().app_data_dir();
    if (!data_dir) return fail(data_dir.error());

    // Held until the restore ends: a page that loads the journal meanwhile keeps this pool.
    std::shared_ptr<sql::Pool> pool;
    if (auto* registry = services.state().try_get<sql::DatabaseRegistry>()) pool = registry->read().find(kJournalDb);
    if (!pool) return fail("The database is not open yet.");
    // Checked again, and for good, inside the copy's transaction; one under
    // way is waited out (the call runs again after it).
    if (!check_page_journal(call, services)) return fail(std::string(kJournalReplaced));

    auto work = services.runtime().spawn_blocking([backup = *backup, data = *data_dir, pool, safety, &journal] {
      return restore_worker(backup, data, *pool, safety, &journal);
    });
    try {
      auto restored = work.get();
      if (!restored) return fail(restored.error());
      OrderedJson out = summary_json(restored->summary);
      if (restored->safety) out["safetyFolder"] = path_text(*restored->safety);
      // The page that restored goes on in the new journal under its id.
      out["journal"] = journal.made();
      return out;
    } catch (const std::exception& e) {
      return fail(std::string("the restore stopped: ") + e.what());
    }
  }();
  if (!answer && safety) fs::remove_all(*safety, ec);
  return answer;
}

// A refusal goes to the interface with its kind, which the dictionaries word;
// its text stays for the details.
CommandResult restore_backup(const CommandCall& call, Services& services) {
  auto answer = restore_backup_as_text(call, services);
  if (!answer && answer.error().is_string() && answer.error().get<std::string>() == kJournalReplaced)
    return std::unexpected(journal_replaced(services));
  if (!answer && answer.error().is_string()) return std::unexpected(restore_refusal_json(answer.error().get<std::string>()));
  return answer;
}

}  // namespace

std::expected<RestoreOutcome, std::string> restore_worker(const fs::path& folder, const fs::path& data_dir,
                                                          sql::Pool& pool, const std::optional<fs::path>& safety,
                                                          JournalTransaction* journal) {
  const std::string uuid = random_uuid_v4();
  RestorePlan plan;
  plan.folder = folder;
  plan.scratch = data_dir / (std::string(kScratchPrefix) + uuid + ".db");
  plan.restored_name = std::string(kRestoredPrefix) + uuid;
  plan.live_screenshots = data_dir / "screenshots";
  plan.restored = plan.live_screenshots / plan.restored_name;
  plan.replaced_list = data_dir / (std::string(kScratchPrefix) + uuid + std::string(kNoteSuffix));
  plan.safety = safety;
  plan.journal = journal;

  auto result = copy_backup_into_journal(plan, pool);
  remove_scratch(plan.scratch);
  if (!result) {
    remove_with_retries([&] {
      std::error_code ec;
      fs::remove_all(plan.restored, ec);
      return ec;
    });
    remove_replaced_note(plan.replaced_list);
    return std::unexpected(result.error());
  }
  for (const auto& file : result->old_files) {
    auto clean = clean_screenshot_path(file);
    if (!clean) continue;
    remove_with_retries([&] { return std::error_code(remove_screenshot_file(plan.live_screenshots, *clean), std::generic_category()); });
  }
  remove_replaced_note(plan.replaced_list);
  return result;
}

void remove_restore_leftovers(const fs::path& data_dir) {
  std::error_code ec;
  std::vector<fs::path> notes;
  for (fs::directory_iterator it(data_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code entry_ec;
    if (!it->is_regular_file(entry_ec)) continue;
    if (scratch_name(name) || (name.ends_with(".partial") && note_name(name.substr(0, name.size() - 8))))
      fs::remove(it->path(), entry_ec);
    else if (note_name(name))
      notes.push_back(it->path());
  }

  // Restored folders stay while rows point into them, and noted files while
  // a row names them; without a readable journal nothing is known to be unused.
  const fs::path journal = data_dir / "fernquill.db";
  if (!fs::exists(journal, ec)) return;
  auto connection = open_database_file(journal);
  if (!connection) return;
  std::set<std::string> used;
  std::set<fs::path> named;
  auto listed = (*connection)->query("SELECT file_path FROM screenshots", {}, [&](const sql::Row& row) {
    const std::string_view path = row.text(0);
    used.emplace(path.substr(0, path.find('/')));
    if (auto clean = clean_screenshot_path(path)) named.insert(*clean);
  });
  connection->reset();
  if (!listed) return;
  const fs::path screenshots = data_dir / "screenshots";
  for (const auto& note : notes) remove_replaced_files(note, screenshots, named);
  for (fs::directory_iterator it(screenshots, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code entry_ec;
    if (!restored_name(name) || used.contains(name) || !it->is_directory(entry_ec) || it->is_symlink(entry_ec)) continue;
    fs::remove_all(it->path(), entry_ec);
  }
}

void register_restore_command(CommandTable& table) {
  table.add("restore_backup", CommandMode::Async, restore_backup);
}

}  // namespace fq
