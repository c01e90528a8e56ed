/*
 * Implements JournalPageTest's helpers. SetUp loads the journal database through the SQL plug-in,
 * and each helper dispatches a command through the test app with the journal header set to the
 * page's id, so the command acts for that page. select parses the answer's text again as
 * OrderedJson, which keeps column order.
 */
#include "support/journal_page.hpp"

#include "platform/services.hpp"

namespace fq::testing {

namespace {
// Sixteen bytes. The explicit length keeps the embedded zero bytes, where the C-string constructor
// would stop at the first one.
const std::string kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
}  // namespace

void JournalPageTest::SetUp() {
  // Tests fail at once if the database cannot be loaded. The same db name is used by execute and
  // select.
  auto loaded = app.call("plugin:sql|load", {{"db", "sqlite:fernquill.db"}});
  ASSERT_TRUE(loaded) << loaded.error();
}

// Takes the "journal" field from the journal_id answer; an answer that failed or lacks that field
// throws.
std::string JournalPageTest::current() { return (*app.call("journal_id"))["journal"].get<std::string>(); }

JournalIds& JournalPageTest::ids() { return app.app->services().state().get<JournalIds>(); }

CommandResult JournalPageTest::as_page(const std::string& page, const std::string& name, Json args) {
  CommandCall call;
  call.name = name;
  call.args = std::move(args);
  // Because the header is set here, TestApp::call does not add the settled journal id. An empty
  // page string names no journal.
  call.headers[std::string(kJournalHeader)] = page;
  return app.call(std::move(call));
}

CommandResult JournalPageTest::save_shot(const std::string& page) {
  CommandCall call;
  call.name = "save_screenshot";
  call.body = kPng;
  call.raw_body = true;
  // The header list is replaced as a whole; the journal header goes in beside the extension and
  // month headers.
  call.headers = {{"x-ext", "png"}, {"x-month", "2026/01"}, {std::string(kJournalHeader), page}};
  return app.call(std::move(call));
}

CommandResult JournalPageTest::execute(const std::string& page, const std::string& query, Json values) {
  return as_page(page, "plugin:sql|execute", {{"db", "sqlite:fernquill.db"}, {"query", query}, {"values", std::move(values)}});
}

CommandResult JournalPageTest::select(const std::string& page, const std::string& query) {
  auto answer = as_page(page, "plugin:sql|select", {{"db", "sqlite:fernquill.db"}, {"query", query}, {"values", Json::array()}});
  // A failed answer is returned unchanged; only a successful one is parsed again.
  if (!answer) return answer;
  return OrderedJson::parse(answer_text(*answer));
}

CommandResult JournalPageTest::batch(const std::string& page, Json statements, Json more) {
  // Any "statements" key already in `more` is overwritten.
  more["statements"] = std::move(statements);
  return as_page(page, "db_transaction", std::move(more));
}

}  // namespace fq::testing
