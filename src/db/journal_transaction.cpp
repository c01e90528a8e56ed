#include "db/journal_transaction.hpp"

#include "db/candle_jobs.hpp"
#include "platform/services.hpp"

namespace fq {

JournalTransaction::JournalTransaction(Services& services, std::string_view page,
                                       std::optional<JournalChange> replaces)
    : ids_(services.state().try_get<JournalIds>()),
      candle_jobs_(services.state().try_get<CandleJobs>()),
      checked_(true),
      page_(page),
      replaces_(replaces) {}

bool JournalTransaction::enter() {
  if (!checked_) return true;
  if (ids_ == nullptr || !ids_->is_current(page_)) {
    refused_ = true;
    return false;
  }
  if (replaces_) {
    ids_->begin_replacement(*replaces_);
    replacing_ = true;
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
  ids_->abandon_replacement();
}

}  // namespace fq
