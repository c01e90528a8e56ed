#pragma once
// The one road of every write a page makes into the journal, and of every
// replacement of the journal (a restore, a reset, an erase): one transaction
// that takes the journal's write turn and then its write lock, checks first
// that the page's journal is the journal as it is now, and makes the journal
// another only together with its commit. The SQL plug-in's writes, the page
// batches and the restore's copy all take it.
//
// A page's write that meets another write under way (a replacement, a long
// import or zone change) runs again once that one ended, holding no thread
// meanwhile (RunAgainWhen); it is then refused in words when the journal was
// replaced, and goes on when it was not.
#include <exception>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "db/journal_ids.hpp"

namespace fq {

class CandleJobs;
class Services;

class JournalTransaction {
 public:
  // How a write waits for its turn: a command's runs again later; a job of
  // the blocking pool (the restore) blocks its thread.
  enum class Wait { RunAgain, Block };

  // A write made for the page whose journal `page` names; `replaces`: the
  // write makes the journal another.
  JournalTransaction(Services& services, std::string_view page, std::optional<JournalChange> replaces = std::nullopt,
                     Wait wait = Wait::RunAgain);
  // Native work outside any page (tests, tools): no check, no new journal.
  static JournalTransaction unchecked() { return JournalTransaction(); }
  JournalTransaction(JournalTransaction&&) = delete;
  ~JournalTransaction();

  // Takes the write turn now, when the caller has steps of its own to take
  // with no other write of this program under way (run takes it otherwise).
  // A command's call runs again once the turn is free (RunAgainWhen).
  void take_turn();

  // Runs `work` () -> std::expected<T, E> inside BEGIN IMMEDIATE ... COMMIT on
  // `db` (a connection, or a session on its thread); E is made from a text.
  // A refused page's work never runs. A replacement's new id is made at its
  // commit; until then no id passes a check, and `journal_id` waits. The
  // turn is given back once the transaction ended.
  template <class Db, class Work> std::invoke_result_t<Work&> run(Db& db, Work&& work);

  // The page's journal was not the journal as it is now: nothing ran.
  bool refused() const { return refused_; }
  // The new journal's id, once the replacement committed.
  const std::string& made() const { return made_; }

 private:
  JournalTransaction() = default;
  // Under the write lock: false refuses the page. Begins the replacement.
  bool enter();
  void committed();
  void abandoned();

  JournalIds* ids_ = nullptr;
  CandleJobs* candle_jobs_ = nullptr;
  Wait wait_ = Wait::RunAgain;
  HeldTurn turn_;
  bool checked_ = false;
  std::string page_;
  std::optional<JournalChange> replaces_;
  bool replacing_ = false;
  bool refused_ = false;
  std::string made_;
};

template <class Db, class Work> std::invoke_result_t<Work&> JournalTransaction::run(Db& db, Work&& work) {
  using Result = std::invoke_result_t<Work&>;
  using Error = typename Result::error_type;
  take_turn();
  struct GiveBack {
    HeldTurn& turn;
    ~GiveBack() { turn.release(); }
  } give_back{turn_};
  if (auto begun = db.execute_script("BEGIN IMMEDIATE"); !begun) return std::unexpected(Error(std::move(begun.error())));
  auto roll_back = [&] {
    if (db.in_transaction()) (void)db.execute_script("ROLLBACK");
    abandoned();
  };
  try {
    if (!enter()) {
      roll_back();
      return std::unexpected(Error(std::string(kJournalReplaced)));
    }
    Result result = work();
    if (!result) {
      roll_back();
      return result;
    }
    if (auto done = db.execute_script("COMMIT"); !done) {
      roll_back();
      return std::unexpected(Error(std::move(done.error())));
    }
    committed();
    return result;
  } catch (...) {
    roll_back();
    throw;
  }
}

}  // namespace fq
