#include "db/journal_ids.hpp"

#include "platform/app.hpp"
#include "platform/random_id.hpp"
#include "platform/services.hpp"

namespace fq {

std::string_view journal_change_name(JournalChange change) {
  switch (change) {
    case JournalChange::Restore: return "restore";
    case JournalChange::Reset: return "reset";
    case JournalChange::Erase: return "erase";
  }
  return "restore";
}

std::optional<JournalChange> journal_change(std::string_view name) {
  for (auto change : {JournalChange::Restore, JournalChange::Reset, JournalChange::Erase})
    if (name == journal_change_name(change)) return change;
  return std::nullopt;
}

JournalIds::JournalIds() : current_{random_uuid_v4(), std::nullopt} {}

JournalIds::Journal JournalIds::current() const {
  std::unique_lock lock(mutex_);
  settled_.wait(lock, [this] { return !replacing_; });
  return current_;
}

bool JournalIds::is_current(std::string_view id) const {
  std::lock_guard lock(mutex_);
  return !replacing_ && !id.empty() && id == current_.id;
}

std::optional<JournalChange> JournalIds::last_change() const {
  std::lock_guard lock(mutex_);
  return replacing_ ? replacing_ : current_.made_by;
}

void JournalIds::begin_replacement(JournalChange change) {
  // Made now: publishing it at the commit cannot fail half-way.
  std::string made = random_uuid_v4();
  std::lock_guard lock(mutex_);
  replacing_ = change;
  pending_ = std::move(made);
}

std::string JournalIds::commit_replacement() {
  std::string made;
  {
    std::lock_guard lock(mutex_);
    made = pending_;
    current_ = Journal{std::move(pending_), replacing_};
    pending_.clear();
    replacing_.reset();
  }
  settled_.notify_all();
  return made;
}

void JournalIds::abandon_replacement() {
  {
    std::lock_guard lock(mutex_);
    pending_.clear();
    replacing_.reset();
  }
  settled_.notify_all();
}

std::string_view page_journal(const CommandCall& call) {
  auto it = call.headers.find(std::string(kJournalHeader));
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

std::expected<void, OrderedJson> check_page_journal(const CommandCall& call, Services& services) {
  const auto* ids = services.state().try_get<JournalIds>();
  if (ids != nullptr && ids->is_current(page_journal(call))) return {};
  return std::unexpected(journal_replaced(services));
}

void register_journal_id_command(CommandTable& table) {
  // A task of its own: it may wait out a replacement.
  table.add("journal_id", CommandMode::Async, [](const CommandCall&, Services& services) -> CommandResult {
    const auto journal = services.state().get<JournalIds>().current();
    OrderedJson answer = OrderedJson::object();
    answer["journal"] = journal.id;
    answer["replacedBy"] = change_json(journal.made_by);
    return answer;
  });
}

void manage_journal_ids(AppBuilder& builder) { builder.manage(std::make_shared<JournalIds>()); }

}  // namespace fq
