/*
 * Drives RequestHandler directly, with no socket, against a TestApp's services and dispatcher. It
 * goes through three entry points: asset() for the built page and its files, command() for named
 * commands with JSON bodies, and file() for paths under the data directory's screenshots folder.
 * The asset checks cover the content type, a Content-Security-Policy on the page alone, the stored
 * Brotli copy chosen by Accept-Encoding, and 404 for missing or escaping paths. The third
 * constructor argument comes back as Access-Control-Allow-Origin on command answers and on
 * refusals.
 */
#include <gtest/gtest.h>

#include <brotli/decode.h>
#include <fstream>
#include <future>
#include <sstream>
#include <unistd.h>

#include "platform/request_handler.hpp"
#include "support/test_app.hpp"

namespace fq {
namespace {

using testing::TestApp;

// Turns the callback-based command() into a blocking call. The callback fulfils the promise and
// get() waits for it, so the reference capture stays valid whichever thread answers. The handler
// must answer exactly once: a second set_value throws std::future_error, and no answer leaves
// get() blocked.
WebResponse command(RequestHandler& handler, std::string name, std::string body,
                     std::map<std::string, std::string> headers = {}) {
  std::promise<WebResponse> answered;
  handler.command(name, WebRequest{"POST", std::move(headers), std::move(body)},
                  [&](WebResponse r) { answered.set_value(std::move(r)); });
  return answered.get_future().get();
}

TEST(RequestHandlerTest, ServesPagesUnderThePolicy) {
  TestApp t;
  RequestHandler handler(t.app->services(), t.app->dispatcher(), "");
  for (const char* path : {"/", "/index.html"}) {
    auto page = handler.asset(path);
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
    const std::string policy = page.header("Content-Security-Policy");
    EXPECT_NE(policy.find("script-src 'self' 'wasm-unsafe-eval' 'sha256-"), std::string::npos);
    EXPECT_NE(policy.find("object-src 'none'"), std::string::npos);
    EXPECT_NE(page.body.find("<div id=\"root\">"), std::string::npos);
  }
  auto script = handler.asset("/assets/index-test.js");
  EXPECT_EQ(script.status, 200);
  EXPECT_EQ(script.header("Content-Type"), "text/javascript; charset=utf-8");
  // Only the HTML page carries the policy; a script answer has none.
  EXPECT_EQ(script.header("Content-Security-Policy"), "");
  EXPECT_EQ(handler.asset("/assets/missing.js").status, 404);
  // A path that climbs out with ".." is answered as not found, the same as a missing asset.
  EXPECT_EQ(handler.asset("/../CMakeLists.txt").status, 404);
}

// Decodes into a fixed 1 MiB buffer, and BrotliDecoderDecompress shrinks size to the bytes
// written. Any failure, including output larger than the buffer, returns a marker that matches no
// fixture, so the comparison fails instead of crashing.
std::string brotli_decoded(const std::string& bytes) {
  std::string out(1 << 20, '\0');
  std::size_t size = out.size();
  if (BrotliDecoderDecompress(bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                              reinterpret_cast<uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS)
    return "(not brotli)";
  out.resize(size);
  return out;
}

std::string fixture_file(const std::string& path) {
  // FQ_FIXTURE_DIST is the fixture directory given at compile time. A missing file reads back as
  // an empty string, which the size assertion below catches.
  std::ifstream in(std::string(FQ_FIXTURE_DIST) + path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The browser host passes its client's Accept-Encoding; the window host passes
// none, since its web view takes a custom scheme's bytes as they are.
TEST(RequestHandlerTest, SendsTheStoredBrotliOnlyToAClientThatTakesIt) {
  TestApp t;
  RequestHandler handler(t.app->services(), t.app->dispatcher(), "");
  const std::string sheet = fixture_file("/assets/index-test.css");
  ASSERT_GT(sheet.size(), 1000u);
  struct Case {
    const char* accept;
    bool encoded;
  };
  // "*" counts as accepting br, while "br;q=0" names br but refuses it with a zero weight, so only
  // the first two cases get the encoded copy.
  for (const Case c : {Case{"gzip, deflate, br, zstd", true}, Case{"*", true}, Case{"", false},
                       Case{"gzip, deflate", false}, Case{"br;q=0", false}}) {
    SCOPED_TRACE(c.accept);
    auto answer = handler.asset("/assets/index-test.css?v=1", c.accept);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.header("Content-Type"), "text/css; charset=utf-8");
    // Vary and the year-long immutable cache header are set whether or not the body is encoded,
    // since the same URL answers differently per Accept-Encoding.
    EXPECT_EQ(answer.header("Vary"), "Accept-Encoding");
    EXPECT_EQ(answer.header("Cache-Control"), "public, max-age=31536000, immutable");
    if (c.encoded) {
      EXPECT_EQ(answer.header("Content-Encoding"), "br");
      // A body under a quarter of the plain size shows the stored compressed copy was sent, not
      // the plain bytes relabelled. Decoding it must give back the file exactly.
      EXPECT_LT(answer.body.size(), sheet.size() / 4);
      EXPECT_EQ(brotli_decoded(answer.body), sheet);
    } else {
      EXPECT_EQ(answer.header("Content-Encoding"), "");
      EXPECT_EQ(answer.body, sheet);
    }
  }
  // The page keeps its policy either way.
  auto page = handler.asset("/", "br");
  EXPECT_NE(page.header("Content-Security-Policy"), "");
  // Whether the page is compressed is left open; either way its decoded bytes equal the built
  // index.html.
  EXPECT_EQ(page.header("Content-Encoding") == "br" ? brotli_decoded(page.body) : page.body,
            fixture_file("/index.html"));
  // A file Brotli cannot shrink goes out as itself, whatever the client takes.
  auto image = handler.asset("/assets/dot-test.png", "br");
  EXPECT_EQ(image.header("Content-Encoding"), "");
  EXPECT_EQ(image.header("Vary"), "");
  EXPECT_EQ(image.body, fixture_file("/assets/dot-test.png"));
}

TEST(RequestHandlerTest, CommandsAnswerJsonOrTheirError) {
  TestApp t;
  RequestHandler handler(t.app->services(), t.app->dispatcher(), "fernquill://localhost");
  auto info = command(handler, "app_info", "");
  EXPECT_EQ(info.status, 200);
  EXPECT_EQ(info.body, R"({"version":"1.4.2","env":"production"})");
  EXPECT_EQ(info.header("Access-Control-Allow-Origin"), "fernquill://localhost");

  auto missing = command(handler, "help_open", "{}");
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.body, R"("command help_open missing required key path")");

  // Command names arrive percent-encoded: "%3A" and "%7C" decode to ":" and "|". A plugin command
  // that is not registered still gets a 400.
  auto unknown = command(handler, "plugin%3Aopener%7Copen_url", R"({"url":"https://a"})");
  EXPECT_EQ(unknown.status, 400);

  // Refusals before a command runs are readable by the page too.
  const std::pair<WebResponse, int> refusals[] = {{command(handler, "app_info", "{not json"), 400},
                                                  {command(handler, "%zz", "{}"), 400},
                                                  {handler.refusal(413, "Request body too large"), 413}};
  // The refusals are a body that is not JSON, a name with the undecodable escape "%zz", and
  // refusal() called directly. Each must carry the allow-origin header, or the page could not read
  // it.
  for (const auto& [refused, status] : refusals) {
    EXPECT_EQ(refused.status, status);
    EXPECT_EQ(refused.header("Access-Control-Allow-Origin"), "fernquill://localhost");
  }
}

// Both hosts hand command bodies to this handler: a deeply nested body is
// refused with a clear error before any command reads it, and the process
// goes on serving.
TEST(RequestHandlerTest, ArgumentsNestedTooDeepAreRefused) {
  TestApp t;
  RequestHandler handler(t.app->services(), t.app->dispatcher(), "");
  // The select cases name this database, so it is loaded first, and the ASSERT stops the test if
  // loading fails.
  ASSERT_EQ(command(handler, "plugin%3Asql%7Cload", R"({"db":"sqlite:fernquill.db"})").status, 200);
  struct Case {
    const char* command;
    std::string body;
  };
  // Three routes lead to the same depth check: a plugin command's values array, a transaction
  // statement's values, and an app_info body that is nothing but a million unclosed "[".
  const Case cases[] = {
      {"plugin%3Asql%7Cselect", R"({"db":"sqlite:fernquill.db","query":"SELECT $1 AS v","values":[)" +
                                    std::string(60'000, '[') + std::string(60'000, ']') + "]}"},
      {"db_transaction", R"({"statements":[{"sql":"SELECT $1","values":[)" + std::string(500'000, '[') +
                             std::string(500'000, ']') + "]}]}"},
      {"app_info", std::string(1'000'000, '[')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto refused = command(handler, c.command, c.body);
    EXPECT_EQ(refused.status, 400);
    // Commands that read their own text answer it as their error value.
    const std::string text = refused.header("Content-Type") == "application/json"
                                 ? Json::parse(refused.body).get<std::string>()
                                 : refused.body;
    // When the answer is JSON, text is the decoded JSON string; otherwise it is the raw body.
    EXPECT_EQ(text, "The command's arguments are nested deeper than 512 levels.");
  }
  // 510 nested arrays inside the values array inside the top-level object reach depth 512 (1 + 1 +
  // 510). That is exactly the limit, so this query must pass.
  const std::string deepest_allowed = std::string(510, '[') + std::string(510, ']');
  auto kept = command(handler, "plugin%3Asql%7Cselect",
                      R"({"db":"sqlite:fernquill.db","query":"SELECT length($1) AS n, value FROM settings WHERE key = $2","values":[)" +
                          deepest_allowed + R"(,"theme"]})");
  EXPECT_EQ(kept.status, 200) << kept.body;
  // n is 1020 because the nested value reaches SQLite as its compact text, 510 "[" then 510 "]".
  // "system" is the stored theme setting.
  EXPECT_EQ(kept.body, R"([{"n":1020,"value":"system"}])");
}

TEST(RequestHandlerTest, FilesOnlyFromTheScreenshotsFolder) {
  TestApp t;
  RequestHandler handler(t.app->services(), t.app->dispatcher(), "");
  const auto shots = t.data_dir() / "screenshots" / "2024" / "05";
  std::filesystem::create_directories(shots);
  std::ofstream(shots / "a.png") << "PNGDATA";
  std::ofstream(t.data_dir() / "fernquill.db") << "db";
  const std::string base = (t.data_dir() / "screenshots").string();

  auto image = handler.file(base + "%2F2024%2F05%2Fa.png");
  EXPECT_EQ(image.status, 200);
  // Handed to the host as the open file, to stream: never read into memory here.
  ASSERT_TRUE(image.file);
  EXPECT_EQ(image.body, "");
  // body_size() reports the open file's length, 7 bytes for "PNGDATA", though body itself is
  // empty.
  EXPECT_EQ(image.body_size(), 7u);
  char bytes[16] = {};
  EXPECT_EQ(::pread(image.file->fd, bytes, sizeof bytes, 0), 7);
  EXPECT_EQ(std::string(bytes), "PNGDATA");
  EXPECT_EQ(image.header("Content-Type"), "image/png");
  // Each of these is refused with 403: a file outside the folder named directly, one reached by
  // "..", one by the encoded "%2e%2e", and one by "%252e%252e", which one decoding turns into
  // "%2e%2e".
  EXPECT_EQ(handler.file((t.data_dir() / "fernquill.db").string()).status, 403);
  EXPECT_EQ(handler.file(base + "/../fernquill.db").status, 403);
  EXPECT_EQ(handler.file(base + "/%2e%2e/fernquill.db").status, 403);
  EXPECT_EQ(handler.file(base + "/%252e%252e/fernquill.db").status, 403);
}

}  // namespace
}  // namespace fq
