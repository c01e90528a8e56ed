/*
 * Holds the id of the journal that pages write into, and the state of any replacement of it, under
 * one mutex. A replacement runs begin_replacement, then commit_replacement or abandon_replacement.
 * While one is under way, settled() answers nothing and is_current refuses every id. Callers that
 * must wait are queued by when_settled and run by settle once the mutex is released. check_journal
 * and the journal_id command read the settled journal and throw RunAgainWhen to be called again
 * later. journal_replaced builds the refusal for a page whose id no longer matches.
 */
#include "db/journal_ids.hpp"

#include "platform/app.hpp"
#include "platform/random_id.hpp"
#include "platform/services.hpp"

namespace fq {

// These lowercase words are what journal_change parses back and what replacedBy carries to pages.
std::string_view journal_change_name(JournalChange change) {
  switch (change) {
    case JournalChange::Restore: return "restore";
    case JournalChange::Reset: return "reset";
    case JournalChange::Erase: return "erase";
  }
  return "restore";
}

// Tries the three changes in turn; any other text, an empty one included, gives nullopt.
std::optional<JournalChange> journal_change(std::string_view name) {
  for (auto change : {JournalChange::Restore, JournalChange::Reset, JournalChange::Erase})
    if (name == journal_change_name(change)) return change;
  return std::nullopt;
}

// The starting journal has no made_by, so journal_id answers replacedBy null until a replacement
// commits.
JournalIds::JournalIds() : current_{random_uuid_v4(), std::nullopt} {}

std::optional<JournalIds::Journal> JournalIds::settled() const {
  std::lock_guard lock(mutex_);
  if (replacing_) return std::nullopt;
  return current_;
}

JournalIds::Journal JournalIds::settled_or_run_again() const {
  if (auto now = settled()) return *std::move(now);
  // The rerun goes through when_settled, which runs it at once if the replacement ended between
  // the two calls.
  throw RunAgainWhen{[this](std::function<void()> again) { when_settled(std::move(again)); }};
}

void JournalIds::when_settled(std::function<void()> then) const {
  {
    std::lock_guard lock(mutex_);
    // then runs outside the lock, here or in settle, so it can call back into this object without
    // blocking on the non-recursive mutex_.
    if (replacing_) {
      waiting_.push_back(std::move(then));
      return;
    }
  }
  then();
}

bool JournalIds::is_current(std::string_view id) const {
  std::lock_guard lock(mutex_);
  // An empty id, from a call that sent no journal header, never matches.
  return !replacing_ && !id.empty() && id == current_.id;
}

std::optional<JournalChange> JournalIds::last_change() const {
  std::lock_guard lock(mutex_);
  return current_.made_by;
}

void JournalIds::begin_replacement(JournalChange change) {
  // Made now: publishing it at the commit cannot fail half-way.
  std::string made = random_uuid_v4();
  std::lock_guard lock(mutex_);
  replacing_ = change;
  pending_ = std::move(made);
}

// Given nothing (an abandon), current_ stays as it was. Either way pending_ and replacing_ are
// cleared and the queue is swapped out under the lock, then run after the lock is released, so
// each waiter sees the settled state.
void JournalIds::settle(std::optional<Journal> made) {
  std::vector<std::function<void()>> waiting;
  {
    std::lock_guard lock(mutex_);
    if (made) current_ = std::move(*made);
    pending_.clear();
    replacing_.reset();
    waiting.swap(waiting_);
  }
  for (auto& then : waiting) then();
}

std::string JournalIds::commit_replacement() {
  std::optional<Journal> made;
  {
    std::lock_guard lock(mutex_);
    // The new journal records the change that made it, so last_change reports it to pages refused
    // from then on.
    made = Journal{pending_, replacing_};
  }
  settle(made);
  return made->id;
}

void JournalIds::abandon_replacement() { settle(std::nullopt); }

std::string_view page_journal(const CommandCall& call) {
  auto it = call.headers.find(std::string(kJournalHeader));
  // The view points into call.headers and lives only as long as the call.
  return it == call.headers.end() ? std::string_view() : std::string_view(it->second);
}

namespace {

OrderedJson change_json(std::optional<JournalChange> change) {
  return change ? OrderedJson(std::string(journal_change_name(*change))) : OrderedJson(nullptr);
}

}  // namespace

OrderedJson journal_replaced(Services& services) {
  OrderedJson answer = OrderedJson::object();
  answer["code"] = std::string(kJournalReplacedCode);
  answer["message"] = std::string(kJournalReplaced);
  const auto* ids = services.state().try_get<JournalIds>();
  answer["replacedBy"] = change_json(ids ? ids->last_change() : std::nullopt);
  return answer;
}

bool is_journal_replaced(const OrderedJson& error) {
  if (!error.is_object() || !error.contains("code") || !error.at("code").is_string()) return false;
  return error.at("code").get<std::string>() == kJournalReplacedCode;
}

HeldTurn take_write_turn(const JournalIds& ids) {
  AsyncTurn& turn = ids.write_turn();
  if (!turn.try_take()) throw RunAgainWhen{[&turn](std::function<void()> again) { turn.when_free(std::move(again)); }};
  return HeldTurn(turn);
}

std::expected<void, OrderedJson> check_journal(std::string_view page, Services& services) {
  const auto* ids = services.state().try_get<JournalIds>();
  if (ids == nullptr) return std::unexpected(journal_replaced(services));
  const auto now = ids->settled_or_run_again();
  // An empty page id never passes; a mismatch gets the same journal_replaced answer as a missing
  // JournalIds.
  if (!page.empty() && page == now.id) return {};
  return std::unexpected(journal_replaced(services));
}

std::expected<void, OrderedJson> check_page_journal(const CommandCall& call, Services& services) {
  return check_journal(page_journal(call), services);
}

void register_journal_id_command(CommandTable& table) {
  // Cheap once the journal is settled; while it is not, the call waits
  // without holding a thread.
  table.add("journal_id", CommandMode::Sync, [](const CommandCall&, Services& services) -> CommandResult {
    // Throws RunAgainWhen while a replacement is under way, so the answer comes only from a
    // settled journal.
    const auto journal = services.state().get<JournalIds>().settled_or_run_again();
    OrderedJson answer = OrderedJson::object();
    answer["journal"] = journal.id;
    answer["replacedBy"] = change_json(journal.made_by);
    return answer;
  });
}

void manage_journal_ids(AppBuilder& builder) { builder.manage(std::make_shared<JournalIds>()); }

}  // namespace fq
