#pragma once
// Which journal a page writes into. A restore, a reset or an erase makes the
// journal another one, whose ids are handed out again (from a backup's
// counters, or from 1): a page that read the old one would write into the new
// one by ids that now name other rows. So the journal has an id of its own,
// made anew by each of these; every page sends the id of the journal it
// opened with each call (header "x-journal"), and a write made for another
// journal is refused inside its own transaction, before it changes anything.
//
// The new id exists only once the replacement has committed: while one is
// under way no id passes a check, and a page that asks for the id waits for
// the journal that then stands, so no page can read the old rows under the
// new id.
#include <condition_variable>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/command.hpp"

namespace fq {

class Services;
class AppBuilder;

inline constexpr std::string_view kJournalHeader = "x-journal";
inline constexpr std::string_view kJournalReplacedCode = "journalReplaced";
inline constexpr std::string_view kJournalReplaced =
    "The journal was replaced since this window opened it (restored, reset or erased), so nothing was written.";

// How a journal was made another.
enum class JournalChange { Restore, Reset, Erase };
std::string_view journal_change_name(JournalChange change);
std::optional<JournalChange> journal_change(std::string_view name);

class JournalIds {
 public:
  struct Journal {
    std::string id;
    // How it replaced the one before; none for the journal a run opened.
    std::optional<JournalChange> made_by;
  };

  // Every run starts with an id of its own: a page left open from an
  // earlier run (an account switch restarts the program) opened another journal.
  JournalIds();

  // The journal as it is now. While a replacement is under way this waits
  // for its end, and answers the journal it committed or the one it left.
  Journal current() const;
  // Whether `id` names the journal as it is now; no id does while a
  // replacement is under way.
  bool is_current(std::string_view id) const;
  // The change a refused page is told of: the one under way, else the last.
  std::optional<JournalChange> last_change() const;

  // Driven by the journal's guarded transaction alone (JournalTransaction),
  // which holds the journal's write lock from before `begin_replacement` to
  // after `commit_replacement` or `abandon_replacement`.
  void begin_replacement(JournalChange change);
  std::string commit_replacement();
  void abandon_replacement();

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable settled_;
  Journal current_;
  std::optional<JournalChange> replacing_;
  std::string pending_;  // the id the replacement under way makes at its commit
};

// The journal id a call was made for; empty when it names none.
std::string_view page_journal(const CommandCall& call);
// The refusal of a write made for a journal that was replaced:
// {code, message, replacedBy} (replacedBy: "restore", "reset", "erase" or null).
OrderedJson journal_replaced(Services& services);
bool is_journal_replaced(const OrderedJson& error);

// A write outside the journal's transactions (a screenshot file): allowed
// only for the journal as it is now.
std::expected<void, OrderedJson> check_page_journal(const CommandCall& call, Services& services);

// `journal_id`: {journal, replacedBy}, the journal as it is now, which a page
// takes as it opens the journal and compares with the one it opened.
void register_journal_id_command(CommandTable& table);
void manage_journal_ids(AppBuilder& builder);

}  // namespace fq
