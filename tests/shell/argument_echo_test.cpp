// Messages that quote a value the page sent: a 1 MiB value comes back as a
// message of a few hundred bytes, in the message's usual form.
#include <gtest/gtest.h>

#include <future>

#include "platform/keychain_access.hpp"
#include "platform/request_handler.hpp"
#include "platform/utf8_text.hpp"
#include "support/test_app.hpp"

namespace fq {
namespace {

namespace fs = std::filesystem;

// Sends a 1 MiB string through each command that echoes an argument in its error, and checks that
// every answer is a 400 under 1 KiB whose body is the expected message with the value cut short.
// The local call helper posts one request through the handler and blocks until its callback
// answers, so cases run one after another. A database is loaded and an API key stored first, so
// the SQL and AI-server commands get past those prerequisites and reach their own argument checks.
TEST(ArgumentEchoTest, AnOversizedValueIsQuotedShortInEveryMessage) {
  auto keychain = std::make_shared<MemoryKeychain>();
  // The keychain lives in memory, so the key stored by set_api_key below never reaches a real
  // keychain.
  testing::TestApp t([&](AppBuilder& builder) { builder.manage(std::make_shared<KeychainAccess>(KeychainAccess{keychain})); });
  fs::create_directories(t.root.path() / "home" / "Downloads");
  fs::create_directories(t.root.path() / "home" / "Documents");
  RequestHandler handler(t.app->services(), t.app->dispatcher(), "");
  // As a page that opened the journal as it is now.
  const std::string journal = (*t.call("journal_id"))["journal"].get<std::string>();
  // The promise is local to each call and get() waits for the callback to set it, so the reference
  // capture in the callback stays valid until the answer arrives.
  auto call = [&](const std::string& name, const std::string& body) {
    std::promise<WebResponse> answered;
    handler.command(name, WebRequest{"POST", {{"x-journal", journal}}, body},
                    [&](WebResponse r) { answered.set_value(std::move(r)); });
    return answered.get_future().get();
  };
  // The command name arrives percent-encoded as in a URL path: %3A and %7C decode to ':' and '|'.
  ASSERT_EQ(call("plugin%3Asql%7Cload", R"({"db":"sqlite:fernquill.db"})").status, 200);
  ASSERT_EQ(call("set_api_key", R"({"provider":"openai","key":"sk-test"})").status, 200);

  const std::string big(1 << 20, 'a');
  // A shortened value keeps its first 200 characters followed by an ellipsis, so each quoted value
  // costs 200 bytes plus the three UTF-8 bytes of the ellipsis.
  const std::string shown = std::string(200, 'a') + "…";
  // The JSON text includes its quotes, so it can be spliced into a body as a string value or, in
  // the duplicate-field case, as an object key.
  const std::string text = Json(big).dump();  // the value as JSON text
  const fs::path downloads = t.root.path() / "home" / "Downloads";
  const fs::path backups = t.root.path() / "home" / "Documents" / "Fern Quill Backups";
  struct Case {
    std::string command;
    std::string body;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"help_open", R"({"path":)" + text + "}", "not a docs page: " + shown},
      {"auth_sign_in", R"({"email":"e","password":"p","remember":)" + text + "}",
       "invalid args `remember` for command `auth_sign_in`: invalid type: string \"" + shown + "\", expected a boolean"},
      {"delete_screenshot", R"({"path":)" + text + "}", "invalid screenshot path: " + shown},
      {"has_api_key", R"({"provider":)" + text + "}", "unknown provider: " + shown},
      {"check_ai_server", R"({"config":{"kind":)" + text + R"(,"model":"m"}})",
       "invalid args `config` for command `check_ai_server`: unknown variant `" + shown +
           "`, expected one of `local`, `openai`, `chatgpt`, `gemini`, `anthropic`"},
      {"check_ai_server", R"({"config":{"kind":"local","model":"m",)" + text + ":1," + text + ":2}}",
       "invalid args `config` for command `check_ai_server`: duplicate field `" + shown + "`"},
      {"check_ai_server", R"({"config":{"kind":"openai","model":"m","baseUrl":"http://)" + big + R"("}})",
       "For your API key's safety, use an https:// address (got http://" + std::string(193, 'a') + "…)."},
      {"plugin%3Asql%7Cload", R"({"db":)" + text + "}", "database " + shown + " is not allowed"},
      {"db_transaction", R"({"statements":[{"sql":"SELECT )" + big + R"("}]})",
       "error returned from database: (code: 1) " + shorten_text("no such column: " + big)},
      {"plugin%3Apath%7Cresolve_directory", R"({"directory":)" + text + "}", "unknown directory: " + shown},
      {"plugin%3Aopener%7Creveal_item_in_dir", R"({"paths":[)" + text + "]}", "invalid path: " + shown},
      {"export_file", R"({"fileName":)" + text + R"(,"contents":""})",
       "Could not save " + shorten_text((downloads / big).string()) + ": File name too long"},
      {"prepare_backup", R"({"stamp":)" + text + "}",
       "Could not create " + shorten_text((backups / big).string()) + ": File name too long"},
      {big, "{}", "Command " + shown + " not found"},
  };
  for (const Case& c : cases) {
    // The trace is cut to 40 and 60 characters so a failure report does not print the
    // megabyte-long command name of the last case.
    SCOPED_TRACE(c.command.substr(0, 40) + " " + c.error.substr(0, 60));
    const WebResponse answer = call(c.command, c.body);
    EXPECT_EQ(answer.status, 400);
    // A bound on size alone catches a full echo of the 1 MiB value before the exact comparison
    // prints it.
    ASSERT_LT(answer.body.size(), 1024u);
    // Parsing the body shows that the answer is a JSON string and not plain text.
    EXPECT_EQ(Json::parse(answer.body), Json(c.error));
  }
}

}  // namespace
}  // namespace fq
