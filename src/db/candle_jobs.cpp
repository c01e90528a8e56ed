/*
 * Keeps at most one candle lease at a time, with every method under one mutex. begin takes the
 * lease, enter and leave bracket each transaction of the job, renew refreshes it between
 * transactions, and end or end_all give it back. A lease stays live while any transaction is in
 * flight, or until lapse_after_ has passed since its last use. A lease ended mid-transaction is
 * only marked, and the leave that brings in_flight to zero drops it.
 */
#include "db/candle_jobs.hpp"

namespace fq {

std::string_view candle_job_kind_name(CandleJobKind kind) {
  return kind == CandleJobKind::Import ? "import" : "convert";
}

std::optional<CandleJobKind> candle_job_kind(std::string_view name) {
  if (name == "import") return CandleJobKind::Import;
  if (name == "convert") return CandleJobKind::Convert;
  return std::nullopt;
}

// Callers hold mutex_. An in-flight transaction keeps even an ended lease live; otherwise an ended
// lease is dead and an idle one dies lapse_after_ after `used`.
bool CandleJobs::live(Clock::time_point now) const {
  if (!held_) return false;
  if (held_->in_flight > 0) return true;
  return !held_->ended && now - held_->used < lapse_after_;
}

std::expected<CandleLease, CandleJobRunning> CandleJobs::begin(CandleLease lease, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  // The same holder starting again ends its old live lease here. If a transaction of it still
  // runs, the lease is only marked ended and this start is refused with `own` set.
  if (live(now) && !lease.holder.empty() && held_->lease.holder == lease.holder) {
    if (held_->in_flight > 0) {
      held_->ended = true;
      return std::unexpected(CandleJobRunning{held_->lease.kind, std::nullopt, true});
    }
    held_.reset();
  }
  if (live(now)) {
    CandleJobRunning running{held_->lease.kind, std::nullopt};
    // A transaction running is work going on, however long ago the lease was renewed.
    const auto idle = now - held_->used;
    // With the default 60 s lapse and 15 s stall, a lease idle for 20 s reports lapses_in 40000
    // ms; one idle for 10 s reports none.
    if (held_->in_flight == 0 && idle >= stalled_after_)
      running.lapses_in = std::chrono::ceil<std::chrono::milliseconds>(lapse_after_ - idle);
    return std::unexpected(running);
  }
  held_ = Held{lease, now, 0, false};
  return lease;
}

std::expected<CandleLease, CandleRefusal> CandleJobs::enter(std::string_view id, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  // An ended lease admits no new transaction, so a finished job cannot write again.
  if (!live(now) || held_->lease.id != id || held_->ended) return std::unexpected(CandleRefusal::Lost);
  held_->in_flight += 1;
  held_->used = now;
  return held_->lease;
}

void CandleJobs::leave(std::string_view id, std::optional<std::string> candles, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  // A leave for a lease no longer held (replaced after lapsing) changes nothing.
  if (!held_ || held_->lease.id != id) return;
  held_->in_flight -= 1;
  held_->used = now;
  // Only a committed zone change passes `candles`; otherwise the last summary stays.
  if (candles) held_->lease.candles = std::move(*candles);
  if (held_->ended && held_->in_flight == 0) held_.reset();
}

bool CandleJobs::renew(std::string_view id, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (!live(now) || held_->lease.id != id || held_->ended) return false;
  held_->used = now;
  return true;
}

void CandleJobs::end(std::string_view id) {
  std::lock_guard lock(mutex_);
  if (!held_ || held_->lease.id != id) return;
  // A transaction still running keeps the lease to its end.
  if (held_->in_flight == 0) held_.reset();
  else held_->ended = true;
}

void CandleJobs::end_all() {
  std::lock_guard lock(mutex_);
  if (!held_) return;
  if (held_->in_flight == 0) held_.reset();
  else held_->ended = true;
}

void CandleJobs::waited_out(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  // Only `used` moves, so an ended lease is not revived.
  if (held_ && !held_->ended) held_->used = now;
}

}  // namespace fq
