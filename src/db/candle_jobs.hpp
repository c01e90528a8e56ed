#pragma once
// One candle job at a time for the whole program: an import's commits or a
// zone change's re-timing, from whichever page started it. A job holds a
// lease; each of its transactions presents it, and the lease cannot lapse
// while one of them runs. A page gives its lease back as it goes away; one
// not presented for a while (its page crashed mid-job) lapses, so a lost page
// does not block candle work for good.
#include <chrono>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace fq {

enum class CandleJobKind { Import, Convert };

std::string_view candle_job_kind_name(CandleJobKind kind);
std::optional<CandleJobKind> candle_job_kind(std::string_view name);

// Why a candle job, or one transaction of it, was turned away.
enum class CandleRefusal {
  Busy,            // another job holds the lease
  Lost,            // the lease presented is not the one held (lapsed, ended, or from before a restart)
  ZoneChanged,     // the journal's broker zone is not the one the job's candles are timed on
  CandlesChanged,  // a zone change: the candles are not as its last transaction left them
};

// The job that holds the lease, as a refused start sees it.
struct CandleJobRunning {
  CandleJobKind kind = CandleJobKind::Import;
  // Set once the job has stopped renewing its lease: how long until it lapses.
  std::optional<std::chrono::milliseconds> lapses_in;
  // The lease is the starting page's own, ended now, and free once its last transaction ends.
  bool own = false;
};

struct CandleLease {
  std::string id;
  CandleJobKind kind = CandleJobKind::Import;
  // The zone the job's candles are timed on; for a zone change, the zone it leaves.
  std::string zone;
  // A zone change: the stored candles as the job last saw them (candle_summary).
  std::string candles;
  // The page that took it, as that page names itself; empty for none.
  std::string holder;
};

class CandleJobs {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kLapseAfter{60};
  // A page renews its job's lease every 5 s: three renewals missed, and that
  // page has stopped (crashed, or frozen). The lease still waits out its lapse,
  // since a live page's renewals can come late.
  static constexpr std::chrono::seconds kStalledAfter{15};

  explicit CandleJobs(std::chrono::milliseconds lapse_after = kLapseAfter,
                      std::chrono::milliseconds stalled_after = kStalledAfter)
      : lapse_after_(lapse_after), stalled_after_(stalled_after) {}

  // Takes the lease unless a live one is held; the error tells the job running.
  // A lease of the same holder is that page's last job, which it has left (its
  // end went unanswered, or so did the start that took it): it ends here.
  std::expected<CandleLease, CandleJobRunning> begin(CandleLease lease, Clock::time_point now);
  // A transaction of the job starts; until `leave` the lease cannot lapse.
  std::expected<CandleLease, CandleRefusal> enter(std::string_view id, Clock::time_point now);
  // The transaction ended; `candles` is what a committed zone change left.
  void leave(std::string_view id, std::optional<std::string> candles, Clock::time_point now);
  // The job is still at work between transactions.
  bool renew(std::string_view id, Clock::time_point now);
  void end(std::string_view id);
  // The journal was replaced: whatever job runs ends, as `end` ends it.
  void end_all();
  // A replacement under way held the job's renewals and transactions up, then
  // did not commit: the job's lease counts from now.
  void waited_out(Clock::time_point now);

 private:
  struct Held {
    CandleLease lease;
    Clock::time_point used;
    int in_flight = 0;
    bool ended = false;  // the job is done; its last transaction still runs
  };
  bool live(Clock::time_point now) const;

  std::chrono::milliseconds lapse_after_;
  std::chrono::milliseconds stalled_after_;
  mutable std::mutex mutex_;
  std::optional<Held> held_;
};

}  // namespace fq
