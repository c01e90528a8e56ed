#include "db/journal_ids.hpp"

#include "db/candle_jobs.hpp"
#include "platform/app.hpp"
#include "platform/random_id.hpp"
#include "platform/services.hpp"

namespace fq {

JournalIds::JournalIds() : current_(random_uuid_v4()) {}

std::string JournalIds::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

bool JournalIds::is_current(std::string_view id) const {
  std::lock_guard lock(mutex_);
  return !id.empty() && id == current_;
}

std::string JournalIds::replace() {
  std::lock_guard lock(mutex_);
  current_ = random_uuid_v4();
  return current_;
}

void JournalIds::keep(const std::string& previous, const std::string& made) {
  std::lock_guard lock(mutex_);
  if (current_ == made) current_ = previous;
}

std::string_view page_journal(const CommandCall& call) {
  auto it = call.headers.find(std::string(kJournalHeader));
  return it == call.headers.end() ? std::string_view() : std::string_view(it->second);
}

OrderedJson journal_replaced() {
  OrderedJson answer = OrderedJson::object();
  answer["code"] = std::string(kJournalReplacedCode);
  answer["message"] = std::string(kJournalReplaced);
  return answer;
}

bool is_journal_replaced(const OrderedJson& error) {
  if (!error.is_object() || !error.contains("code") || !error.at("code").is_string()) return false;
  return error.at("code").get<std::string>() == kJournalReplacedCode;
}

JournalWrite::JournalWrite(Services& services, std::string_view page)
    : ids_(services.state().try_get<JournalIds>()), services_(services), page_(page) {}

bool JournalWrite::check() const { return ids_ != nullptr && ids_->is_current(page_); }

std::string JournalWrite::replace() {
  previous_ = ids_->current();
  made_ = ids_->replace();
  // Candle work of the old journal has nothing left to write into.
  if (auto* jobs = services_.state().try_get<CandleJobs>()) jobs->end_all();
  return made_;
}

void JournalWrite::undo() {
  if (!made_.empty()) ids_->keep(previous_, made_);
  made_.clear();
}

std::expected<void, OrderedJson> check_page_journal(const CommandCall& call, Services& services) {
  if (JournalWrite(services, page_journal(call)).check()) return {};
  return std::unexpected(journal_replaced());
}

std::expected<void, std::string> JournalGuard::before(sql::Session& session) {
  if (!write_.check()) {
    refused_ = true;
    return std::unexpected(std::string(kJournalReplaced));
  }
  return inner_ ? inner_->before(session) : std::expected<void, std::string>();
}

std::expected<void, std::string> JournalGuard::after(sql::Session& session) {
  if (inner_) {
    if (auto passed = inner_->after(session); !passed) return passed;
  }
  if (replaces_) write_.replace();
  return {};
}

void JournalGuard::rolled_back() {
  write_.undo();
  if (inner_) inner_->rolled_back();
}

void register_journal_id_command(CommandTable& table) {
  table.add("journal_id", CommandMode::Sync, [](const CommandCall&, Services& services) -> CommandResult {
    return OrderedJson(services.state().get<JournalIds>().current());
  });
}

void manage_journal_ids(AppBuilder& builder) { builder.manage(std::make_shared<JournalIds>()); }

}  // namespace fq
