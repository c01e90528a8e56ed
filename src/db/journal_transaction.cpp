#include "db/journal_transaction.hpp"

#include "db/candle_jobs.hpp"
#include "restore/crash_point.hpp"
#include "platform/services.hpp"

namespace fq {

JournalTransaction::JournalTransaction(Services& services, std::string_view page,
                                       std::optional<JournalChange> replaces, Wait wait)
    : ids_(services.state().try_get<JournalIds>()),
      candle_jobs_(services.state().try_get<CandleJobs>()),
      wait_(wait),
      checked_(true),
      page_(page),
      replaces_(replaces) {}

JournalTransaction::~JournalTransaction() {
  // Left before its commit (an exception on the way): no replacement stays
  // under way, and the turn goes back.
  abandoned();
}

void JournalTransaction::take_turn() {
  if (turn_ || ids_ == nullptr) return;
  if (wait_ == Wait::RunAgain) {
    turn_ = take_write_turn(*ids_);
    return;
  }
  ids_->write_turn().take();
  turn_ = HeldTurn(ids_->write_turn());
}

bool JournalTransaction::enter() {
  if (!checked_) return true;
  if (ids_ == nullptr || !ids_->is_current(page_)) {
    refused_ = true;
    return false;
  }
  if (replaces_) {
    ids_->begin_replacement(*replaces_);
    replacing_ = true;
    // Other pages' tests hold a replacement here, under way.
    crash_point("replacement-begun");
  }
  return true;
}

void JournalTransaction::committed() {
  if (!replacing_) return;
  replacing_ = false;
  // Candle work of the old journal has nothing left to write into; it ends
  // before any page can know the new journal and start work of its own.
  if (candle_jobs_ != nullptr) candle_jobs_->end_all();
  made_ = ids_->commit_replacement();
}

void JournalTransaction::abandoned() {
  if (!replacing_) return;
  replacing_ = false;
  if (candle_jobs_ != nullptr) candle_jobs_->waited_out(CandleJobs::Clock::now());
  ids_->abandon_replacement();
}

}  // namespace fq
