#pragma once
// Which journal a page writes into. A restore, a reset or an erase makes the
// journal another one, whose ids are handed out again (from a backup's
// counters, or from 1): a page that read the old one would write into the new
// one by ids that now name other rows. So the journal has an id of its own,
// made anew by each of these; every page sends the id of the journal it
// opened with each call (header "x-journal"), and a write made for another
// journal is refused inside its own transaction, before it changes anything.
//
// The new id exists only once the replacement has committed. While one is
// under way a check of a page's journal waits for its end, and is then made
// against the journal that stands: a replacement that rolls back tells no
// page its journal was replaced, and no page can read the old rows under the
// new id. Such waits hold no thread: the call runs again once the
// replacement ended (RunAgainWhen).
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/async_turn.hpp"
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

  // The journal as it is now; none while a replacement is under way.
  std::optional<Journal> settled() const;
  // As settled(); while a replacement is under way the call that asks runs
  // again once it ended (throws RunAgainWhen).
  Journal settled_or_run_again() const;
  // Calls `then` once no replacement is under way: at once, here, when none is.
  void when_settled(std::function<void()> then) const;
  // Whether `id` names the journal as it is now; none does while a
  // replacement is under way.
  bool is_current(std::string_view id) const;
  // The change a refused page is told of: the last one that committed.
  std::optional<JournalChange> last_change() const;

  // Every write of this program into the journal takes this turn before it
  // begins its transaction (JournalTransaction, and VACUUM), so that a write
  // meeting another waits without holding its thread or SQLite's busy wait,
  // however long that one runs.
  AsyncTurn& write_turn() const { return write_turn_; }

  // Driven by the journal's guarded transaction alone (JournalTransaction),
  // which holds the write turn and the journal's write lock from before
  // `begin_replacement` to after `commit_replacement` or `abandon_replacement`.
  void begin_replacement(JournalChange change);
  std::string commit_replacement();
  void abandon_replacement();

 private:
  void settle(std::optional<Journal> made);

  mutable std::mutex mutex_;
  mutable std::vector<std::function<void()>> waiting_;  // calls that wait for the replacement under way
  mutable AsyncTurn write_turn_;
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

// The journal's write turn for a command: taken at once, or the call runs
// again once it is free (RunAgainWhen).
HeldTurn take_write_turn(const JournalIds& ids);

// Checks that `page` names the journal as it is now, as check_page_journal does.
std::expected<void, OrderedJson> check_journal(std::string_view page, Services& services);
// A write outside the journal's transactions (a screenshot file): allowed
// only for the journal as it is now. While a replacement is under way the
// call runs again once it ended (RunAgainWhen), and is checked then.
std::expected<void, OrderedJson> check_page_journal(const CommandCall& call, Services& services);

// `journal_id`: {journal, replacedBy}, the journal as it is now, which a page
// takes as it opens the journal and compares with the one it opened; asked
// while a replacement is under way, it answers once that ended.
void register_journal_id_command(CommandTable& table);
void manage_journal_ids(AppBuilder& builder);

}  // namespace fq
