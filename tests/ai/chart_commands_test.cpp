// analyze_chart and deep_read_chart from the stored screenshot to the checked read.
#include <gtest/gtest.h>

#include <png.h>

#include "ai_test_app.hpp"
#include "image_fixtures.hpp"

namespace fq::ai {
namespace {

using fq::testing::AiTestApp;
using fq::testing::FakeProvider;
using fq::testing::fake_network;

// The FakeProvider is created once for the suite and reset before each test, while each test gets
// a fresh AiTestApp. The member initialiser of ai reads fake_->url() when the fixture is
// constructed, which happens after SetUpTestSuite, so fake_ is already set.
class ChartCommandsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fake_ = new FakeProvider();
  }
  static void TearDownTestSuite() {
    delete fake_;
    fake_ = nullptr;
  }
  void SetUp() override {
    // reset drops the scripts and recorded requests of the previous test, so bodies(...)[0] below
    // is always this test's request.
    fake_->reset();
    // Screenshots are looked up relative to data_dir()/screenshots; the request paths name this
    // same subfolder.
    const auto folder = ai.app.data_dir() / "screenshots" / "2025" / "03";
    std::filesystem::create_directories(folder);
    auto pixel = [](std::uint32_t x, std::uint32_t y) {
      return std::vector<std::uint16_t>{static_cast<std::uint16_t>(x % 256), static_cast<std::uint16_t>(y % 256), 50};
    };
    // One landscape and one portrait screenshot, so each test can see that scaling bounds the
    // longer side.
    fq::testing::write_png(folder / "old.png", 2000, 1125, PNG_COLOR_TYPE_RGB, 8, pixel);
    fq::testing::write_png(folder / "now.png", 1125, 2000, PNG_COLOR_TYPE_RGB, 8, pixel);
  }

  FakeProvider& fake() { return *fake_; }
  // Builds the analyze_chart request: the provider config, two captioned images (the second
  // caption empty) and the prompt.
  Json request(const std::string& kind, const std::string& base) {
    return {{"config", {{"kind", kind}, {"baseUrl", base}, {"model", "vision"}, {"language", "en"}}},
            {"images", {{{"path", "2025/03/old.png"}, {"caption", "Earlier H1"}}, {{"path", "2025/03/now.png"}, {"caption", ""}}}},
            {"prompt", "Describe XAUUSD H1."}};
  }
  // Wraps content as a status-200 chat completion reply in the shape choices[0].message.content.
  static Json reply_with(const std::string& content) {
    return {{"status", 200}, {"json", {{"choices", {{{"message", {{"content", content}}}}}}}}};
  }

  AiTestApp ai{fake_network(fake_->url())};
  static FakeProvider* fake_;
};

FakeProvider* ChartCommandsTest::fake_ = nullptr;

// The object is wrapped in prose and holds a blank observation and a forecast sentence. The
// quick-read test shows the command extracting the object, mapping "Up" to "uptrend", dropping "It
// will rise." from the summary and dropping the blank observation.
const char* kRead = R"(Sure. {"structure":"Up","summary":"Higher lows hold. It will rise.","observations":["A.","  ","B."],)"
                    R"("above":"≈2,650.","below":"≈2,636.","key_levels":[{"label":"R","price":"≈2,650"}]} Done.)";

TEST_F(ChartCommandsTest, QuickReadSendsCaptionImagePairsThenThePrompt) {
  fake().script("POST /v1/chat/completions", {reply_with(kRead)});
  auto answer = ai.call("analyze_chart", {{"request", request("local", fake().url() + "/v1")}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["read"].dump(),
            R"({"structure":"uptrend","summary":"Higher lows hold.","observations":["A.","B."],"above":"≈2,650.",)"
            R"("below":"≈2,636.","key_levels":[{"label":"R","price":"≈2,650"}]})");
  EXPECT_TRUE((*answer)["elapsedMs"].is_number_unsigned());
  // "read" is the first key of the answer, ahead of elapsedMs.
  EXPECT_EQ(answer->begin().key(), "read");

  Json body = fake().bodies("POST", "/v1/chat/completions")[0];
  const Json& parts = body["messages"][1]["content"];
  // Caption, image, caption, image, then the prompt: five content parts.
  ASSERT_EQ(parts.size(), 5u);
  EXPECT_EQ(parts[0], (Json{{"type", "text"}, {"text", "Earlier H1"}}));
  EXPECT_EQ(parts[2], (Json{{"type", "text"}, {"text", ""}}));
  EXPECT_EQ(parts[4], (Json{{"type", "text"}, {"text", "Describe XAUUSD H1."}}));
  const std::string prefix = "data:image/jpeg;base64,";
  auto first = fq::testing::look_at_base64_jpeg(parts[1]["image_url"]["url"].get<std::string>().substr(prefix.size()));
  auto second = fq::testing::look_at_base64_jpeg(parts[3]["image_url"]["url"].get<std::string>().substr(prefix.size()));
  // Local reads bound the longer side at 1280: 2000×1125 becomes 1280×720, and 1125×2000 becomes
  // 720×1280.
  EXPECT_EQ(first.width, 1280);
  EXPECT_EQ(first.height, 720);
  EXPECT_EQ(second.width, 720);
  EXPECT_EQ(second.height, 1280);
  // The sixth required field of the quick-read schema is key_levels.
  EXPECT_EQ(body["response_format"]["json_schema"]["schema"]["required"][5], "key_levels");
}

// With an openai key stored, the bound is 1600: 2000×1125 becomes 1600×900.
TEST_F(ChartCommandsTest, CloudReadsGetLargerImages) {
  ASSERT_TRUE(ai.keychain->set(kKeyService, "ai-key-openai", "sk-test"));
  fake().script("POST /v1/chat/completions", {reply_with(kRead)});
  ASSERT_TRUE(ai.call("analyze_chart", {{"request", request("openai", fake().url() + "/v1")}}));
  Json body = fake().bodies("POST", "/v1/chat/completions")[0];
  const std::string url = body["messages"][1]["content"][1]["image_url"]["url"];
  auto look = fq::testing::look_at_base64_jpeg(url.substr(std::string("data:image/jpeg;base64,").size()));
  EXPECT_EQ(look.width, 1600);
  EXPECT_EQ(look.height, 900);
}

// Every refusal here happens before any request is sent, as the empty request list at the end
// shows: no images, a path that climbs out of the screenshot folder, a path holding a NUL, and a
// file that does not exist.
TEST_F(ChartCommandsTest, RequestsAreCheckedBeforeAnyImageIsRead) {
  Json empty = request("local", fake().url());
  empty["images"] = Json::array();
  EXPECT_EQ(ai.error_of("analyze_chart", {{"request", empty}}), "No screenshot to analyze.");
  Json outside = request("local", fake().url());
  outside["images"][1]["path"] = "../fernquill.db";
  EXPECT_EQ(ai.error_of("analyze_chart", {{"request", outside}}), "invalid screenshot path: ../fernquill.db");
  // The explicit length of 16 keeps the embedded NUL, which a plain C string literal would cut
  // off.
  outside["images"][1]["path"] = std::string("..\0/fernquill.db", 16);
  EXPECT_EQ(ai.error_of("analyze_chart", {{"request", outside}}), "invalid screenshot path: " + std::string("..\0/fernquill.db", 16));
  Json missing = request("local", fake().url());
  missing["images"][0]["path"] = "2025/03/gone.png";
  EXPECT_TRUE(ai.error_of("analyze_chart", {{"request", missing}}).starts_with("Could not read "));
  EXPECT_EQ(fake().requests(), Json::array());
  // deep_read_chart needs swingIds, and its absence is reported while the arguments are parsed.
  EXPECT_EQ(ai.error_of("deep_read_chart", {{"request", request("local", fake().url())}}),
            "invalid args `request` for command `deep_read_chart`: missing field `swingIds`");
}

// Ids in the reply are matched to the given ids without regard to case and come back in the given
// spelling: "z1" becomes "Z1" and "s2" becomes "S2", while "Z7" is dropped because it is not in
// zoneIds. The deep-read schema offers 11 pattern names.
TEST_F(ChartCommandsTest, DeepReadKeepsOnlyTheGivenIds) {
  fake().script("POST /v1/chat/completions",
                {reply_with(R"({"structure":"s","key_zones":["z1","Z7"],"weak_zones":[],"trend_line":["S1","s2"],)"
                            R"("pattern":{"name":"none","points":[]},"explanation":"E.","above":"","below":""})")});
  Json deep = request("local", fake().url() + "/v1");
  deep["swingIds"] = {"S1", "S2"};
  deep["zoneIds"] = {"Z1"};
  auto answer = ai.call("deep_read_chart", {{"request", deep}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["read"]["key_zones"], (OrderedJson{"Z1"}));
  EXPECT_EQ((*answer)["read"]["trend_line"], (OrderedJson{"S1", "S2"}));
  Json body = fake().bodies("POST", "/v1/chat/completions")[0];
  EXPECT_EQ(body["response_format"]["json_schema"]["schema"]["properties"]["pattern"]["properties"]["name"]["enum"].size(), 11u);
}

}  // namespace
}  // namespace fq::ai
