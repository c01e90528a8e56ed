#pragma once
// Which journal a page writes into. A restore, a reset or an erase makes the
// journal another one, whose ids are handed out again (from a backup's
// counters, or from 1): a page that read the old one would write into the new
// one by ids that now name other rows. So the journal has an id of its own,
// made anew by each of these; every page sends the id of the journal it
// opened with each call (header "x-journal"), and a write made for another
// journal is refused inside its own transaction, before it changes anything.
#include <expected>
#include <mutex>
#include <string>
#include <string_view>

#include "db/db_transaction.hpp"
#include "platform/command.hpp"

namespace fq {

class Services;
class AppBuilder;

inline constexpr std::string_view kJournalHeader = "x-journal";
inline constexpr std::string_view kJournalReplacedCode = "journalReplaced";
inline constexpr std::string_view kJournalReplaced =
    "The journal was replaced since this window opened it (restored, reset or erased), so nothing was written.";

class JournalIds {
 public:
  // Every run starts with an id of its own: a page left open from an
  // earlier run (an account switch restarts the program) opened another journal.
  JournalIds();
  std::string current() const;
  bool is_current(std::string_view id) const;
  // The journal becomes another: called inside the replacing transaction,
  // its write lock held, so no write can pass its check in between.
  std::string replace();
  // That transaction did not commit: the journal is the one it was.
  void keep(const std::string& previous, const std::string& made);

 private:
  mutable std::mutex mutex_;
  std::string current_;
};

// The journal id a call was made for; empty when it names none.
std::string_view page_journal(const CommandCall& call);
// The refusal of a write made for a journal that was replaced: {code, message}.
OrderedJson journal_replaced();
bool is_journal_replaced(const OrderedJson& error);

// The checks of a write made by a page on its journal, and the replacement
// of the journal by a write that makes it another (a restore, a reset or an
// erase). `check` and `replace` are called inside the write's transaction.
class JournalWrite {
 public:
  JournalWrite(Services& services, std::string_view page);
  // True when the page's journal is the journal as it is now.
  bool check() const;
  // Gives the journal a new id, and ends the candle work of the old one.
  std::string replace();
  // The transaction that replaced it did not commit.
  void undo();
  // The id `replace` made (empty until then, or after `undo`).
  const std::string& replace_made() const { return made_; }

 private:
  JournalIds* ids_;
  Services& services_;
  std::string page_;
  std::string previous_;
  std::string made_;
};

// A write outside the journal's transactions (a screenshot file): allowed
// only for the journal as it is now.
std::expected<void, OrderedJson> check_page_journal(const CommandCall& call, Services& services);

// The batch guard of every page's batch: the page's journal must be the
// journal as it is now, and a batch that replaces the journal gives it its
// new id before it commits. `inner` (candle work) runs inside it.
class JournalGuard final : public BatchGuard {
 public:
  JournalGuard(Services& services, std::string_view page, bool replaces, BatchGuard* inner = nullptr)
      : write_(services, page), replaces_(replaces), inner_(inner) {}
  std::expected<void, std::string> before(sql::Session& session) override;
  std::expected<void, std::string> after(sql::Session& session) override;
  void rolled_back() override;

  bool refused() const { return refused_; }
  // The new id, once the batch that replaced the journal committed.
  const std::string& made() const { return write_.replace_made(); }

 private:
  JournalWrite write_;
  bool replaces_;
  BatchGuard* inner_;
  bool refused_ = false;
};

// `journal_id`: the id of the journal as it is now, which a page takes as
// it opens the journal.
void register_journal_id_command(CommandTable& table);
void manage_journal_ids(AppBuilder& builder);

}  // namespace fq
