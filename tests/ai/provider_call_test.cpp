// The provider call and the connection checks against the fake provider.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ai/prompts.hpp"
#include "ai/provider_call.hpp"
#include "ai_test_app.hpp"

namespace fq::ai {
namespace {

using fq::testing::AiTestApp;
using fq::testing::FakeProvider;
using fq::testing::fake_network;

// The FakeProvider is shared by the suite and reset before each test, while each test gets a fresh
// AiTestApp.
class ProviderCallTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fake_ = new FakeProvider(); }
  static void TearDownTestSuite() {
    delete fake_;
    fake_ = nullptr;
  }
  void SetUp() override { fake_->reset(); }

  FakeProvider& fake() { return *fake_; }
  std::string url() { return fake_->url(); }
  Json config(const std::string& kind, const std::string& base, const std::string& model = "m") {
    return {{"kind", kind}, {"baseUrl", base}, {"model", model}, {"language", "en"}};
  }
  // Lists the recorded requests in order as "METHOD path", for checks of the call sequence.
  Json paths() {
    Json out = Json::array();
    for (const Json& r : fake().requests()) out.push_back(r["method"].get<std::string>() + " " + r["path"].get<std::string>());
    return out;
  }

  // The network points at the fake provider's URL, read when the fixture is constructed, which
  // happens after SetUpTestSuite.
  AiTestApp ai{fake_network(FakeProviderUrl())};

 private:
  static std::string FakeProviderUrl() { return fake_->url(); }
  static FakeProvider* fake_;
};

FakeProvider* ProviderCallTest::fake_ = nullptr;

// A status-200 chat completion whose message carries an assistant role and the given content.
Json chat_reply(const std::string& content) {
  return {{"status", 200}, {"json", {{"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}}}}}}};
}

// For local configs the check first lists the models, then asks for /api/version. When the server
// answers as Ollama, the test message goes to /api/chat with a generic system prompt and no
// temperature; otherwise it goes to the compatible /v1/chat/completions. A trailing slash on the
// base URL makes no difference.
TEST_F(ProviderCallTest, ProbeSelectsOllamaOrTheCompatibleDialect) {
  fake().configure({{"ollama", true}, {"models", {"llava:latest"}}});
  // On success the command answers with the elapsed time as an unsigned number.
  auto elapsed = ai.call("test_ai_connection", {{"config", config("local", url() + "/v1/", "llava")}});
  ASSERT_TRUE(elapsed) << elapsed.error();
  EXPECT_TRUE(elapsed->is_number_unsigned());
  EXPECT_EQ(paths(), (Json{"GET /v1/models", "GET /api/version", "POST /api/chat"}));
  Json body = fake().bodies("POST", "/api/chat")[0];
  EXPECT_EQ(body["model"], "llava");
  EXPECT_EQ(body["messages"][0]["content"], "You are a helpful assistant.");
  EXPECT_FALSE(body["options"].contains("temperature"));

  fake().reset();
  fake().configure({{"models", {"qwen"}}});
  ASSERT_TRUE(ai.call("test_ai_connection", {{"config", config("local", url() + "/v1", "qwen")}}));
  EXPECT_EQ(paths(), (Json{"GET /v1/models", "GET /api/version", "POST /v1/chat/completions"}));
  // With no key stored for local, no authorization header is sent.
  EXPECT_FALSE(fake().requests()[2]["headers"].contains("authorization"));
}

// A 400 to a request carrying response_format is retried once without it, and the stored openai
// key goes out as a Bearer token.
TEST_F(ProviderCallTest, ABadRequestWithSchemaIsRetriedOnceWithout) {
  ASSERT_TRUE(ai.keychain->set(kKeyService, "ai-key-openai", "sk-test"));
  const Json rejected = {{"status", 400}, {"json", {{"error", {{"message", "response_format is not supported"}}}}}};
  fake().script("POST /v1/chat/completions",
                {rejected, chat_reply(R"({"headline":"Wins 60%.","actions":["Set a stop."]})")});
  auto review = ai.call("review_journal", {{"config", config("openai", url() + "/v1")}, {"prompt", "facts"}});
  ASSERT_TRUE(review) << review.error();
  EXPECT_EQ(review->dump(), R"({"headline":"Wins 60%.","actions":["Set a stop."]})");
  Json bodies = fake().bodies("POST", "/v1/chat/completions");
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_TRUE(bodies[0].contains("response_format"));
  EXPECT_FALSE(bodies[1].contains("response_format"));
  EXPECT_EQ(fake().requests()[0]["headers"]["authorization"], "Bearer sk-test");

  fake().reset();
  // When both attempts are refused, the second 400 becomes the error and the third scripted reply
  // is never requested.
  fake().script("POST /v1/chat/completions", {rejected, rejected, chat_reply("{}")});
  EXPECT_EQ(ai.error_of("review_journal", {{"config", config("openai", url() + "/v1")}, {"prompt", "facts"}}),
            "Provider error (400): response_format is not supported");
  EXPECT_EQ(fake().bodies("POST", "/v1/chat/completions").size(), 2u);

  fake().reset();
  // test_ai_connection does not retry: its single 400 becomes the error.
  fake().script("POST /v1/chat/completions", {rejected, chat_reply("OK")});
  EXPECT_EQ(ai.error_of("test_ai_connection", {{"config", config("openai", url() + "/v1")}}),
            "Provider error (400): response_format is not supported");
  EXPECT_EQ(fake().bodies("POST", "/v1/chat/completions").size(), 1u);
}

TEST_F(ProviderCallTest, AKeyIsNeverSentInTheClearToAnotherHost) {
  // The same port as the fake provider but on another loopback address, which is not served here.
  const std::string lan = "http://127.0.0.2:" + url().substr(url().rfind(':') + 1) + "/v1";
  // Without a key the address is used as it is (and is not reachable here).
  EXPECT_EQ(ai.error_of("test_ai_connection", {{"config", config("openai", lan)}}),
            "Can't reach " + lan + "/chat/completions. If this is a local model, is Ollama or LM Studio running?");
  ASSERT_TRUE(ai.keychain->set(kKeyService, "ai-key-openai", "sk-test"));
  const std::string refusal = "For your API key's safety, use an https:// address (got " + lan + ").";
  // Once a key is stored, plain http to a host other than the fake provider's is refused before
  // any request, by both commands and for anthropic too.
  EXPECT_EQ(ai.error_of("test_ai_connection", {{"config", config("openai", lan)}}), refusal);
  EXPECT_EQ(ai.error_of("check_ai_server", {{"config", config("openai", lan)}}), refusal);
  ASSERT_TRUE(ai.keychain->set(kKeyService, "ai-key-anthropic", "an-test"));
  EXPECT_EQ(ai.error_of("check_ai_server", {{"config", config("anthropic", lan)}}), refusal);
}

// The fake expects a key the request does not carry. Its 401 becomes a sentence pointing to
// Settings, followed by the provider's own message. The chatgpt kind does not use the given base
// URL.
TEST_F(ProviderCallTest, ProviderRefusalsBecomeSentences) {
  fake().configure({{"apiKey", "sk-right"}});
  EXPECT_EQ(ai.error_of("test_ai_connection", {{"config", config("chatgpt", "ignored")}}),
            "The API key was rejected (401). Check it in Settings → AI Provider. Incorrect API key provided.");
  fake().reset();
  // A reply without choices is reported together with its URL and its raw JSON body.
  fake().script("POST /v1/chat/completions", {{{"status", 200}, {"json", {{"choices", Json::array()}}}}});
  EXPECT_EQ(ai.error_of("test_ai_connection", {{"config", config("openai", url() + "/v1")}}),
            "Unexpected response from " + url() + "/v1/chat/completions: {\"choices\":[]}");
  // A message that carries refusal instead of content becomes "The model declined:" followed by
  // that text.
  fake().script("POST /v1/chat/completions",
                {{{"status", 200}, {"json", {{"choices", {{{"message", {{"refusal", "I can't help."}}}}}}}}}});
  EXPECT_EQ(ai.error_of("test_ai_connection", {{"config", config("openai", url() + "/v1")}}),
            "The model declined: I can't help.");
  // A body that is not JSON surfaces as the parser's error.
  fake().script("POST /v1/chat/completions", {{{"status", 200}, {"body", "<html>busy</html>"}}});
  EXPECT_TRUE(ai.error_of("test_ai_connection", {{"config", config("openai", url() + "/v1")}}).starts_with("parse error"));
  // The model name is trimmed, so a model of only spaces counts as none.
  EXPECT_EQ(ai.error_of("test_ai_connection", {{"config", config("openai", url() + "/v1", "  ")}}),
            "Choose a model in Settings → AI Provider.");
}

TEST_F(ProviderCallTest, TimeOutsRefusalsAndDroppedConnections) {
  // Timeouts of 300 ms against 2000 ms delays: listing_timeout covers the model listing and
  // model_timeout the chat request, and each message names the URL that timed out.
  auto network = fake_network(url());
  network.listing_timeout = std::chrono::milliseconds(300);
  network.model_timeout = std::chrono::milliseconds(300);
  AiTestApp quick(network);
  fake().script("GET /v1/models", {{{"status", 200}, {"json", {{"data", Json::array()}}}, {"delayMs", 2000}}});
  EXPECT_EQ(quick.error_of("check_ai_server", {{"config", config("openai", url() + "/v1")}}),
            "The request to " + url() + "/v1/models timed out.");
  fake().script("POST /v1/chat/completions", {{{"delayMs", 2000}, {"status", 200}}});
  EXPECT_EQ(quick.error_of("test_ai_connection", {{"config", config("openai", url() + "/v1")}}),
            "The request to " + url() + "/v1/chat/completions timed out.");

  // Nothing listens on port 1, so the connection is refused; the message repeats the base URL
  // exactly as given, trailing slash included.
  EXPECT_EQ(ai.error_of("check_ai_server", {{"config", config("local", "http://127.0.0.1:1/v1/")}}),
            "Can't reach http://127.0.0.1:1/v1/. If this is a local model, is Ollama or LM Studio running?");

  // A connection the server drops after accepting must give some other error, neither the "Can't
  // reach" text nor one that reads as success.
  fake().script("POST /v1/chat/completions", {{{"drop", true}}});
  const std::string dropped = ai.error_of("test_ai_connection", {{"config", config("openai", url() + "/v1")}});
  EXPECT_FALSE(dropped.empty());
  EXPECT_FALSE(dropped.starts_with("Can't reach")) << dropped;
  EXPECT_FALSE(dropped.starts_with("(succeeded")) << dropped;
}

TEST_F(ProviderCallTest, LocalModelMustBeInstalled) {
  fake().configure({{"models", {"llava:latest", "qwen2.5vl:7b"}}});
  // The model is trimmed, and a bare name matches its ":latest" tag.
  EXPECT_TRUE(ai.call("check_ai_server", {{"config", config("local", url() + "/v1", " llava ")}}));
  // A different tag does not match. The error lists the installed models, or "none" when there are
  // none, and gives the pull command.
  EXPECT_EQ(ai.error_of("check_ai_server", {{"config", config("local", url() + "/v1/", "llava:7b")}}),
            "Connected to " + url() + "/v1/, but the model \"llava:7b\" isn't installed (installed: llava:latest, "
            "qwen2.5vl:7b). Run: ollama pull llava:7b");
  fake().configure({{"models", Json::array()}});
  EXPECT_EQ(ai.error_of("check_ai_server", {{"config", config("local", url() + "/v1", "llava")}}),
            "Connected to " + url() + "/v1, but the model \"llava\" isn't installed (installed: none). Run: ollama pull llava");
  EXPECT_EQ(ai.error_of("check_ai_server", {{"config", config("local", url(), "")}}), "Choose a model.");

  // A server root given without "/v1": the listing below it is used.
  fake().reset();
  fake().configure({{"models", {"llava:latest"}}});
  // A base URL without "/v1": the 404 from /models makes the check try /v1/models next.
  fake().script("GET /models", {{{"status", 404}, {"body", "404 page not found"}}});
  EXPECT_TRUE(ai.call("check_ai_server", {{"config", config("local", url(), "llava")}}));
  EXPECT_EQ(paths(), (Json{"GET /models", "GET /v1/models"}));
}

TEST_F(ProviderCallTest, LoopbackServersAreReachedPastAProxy) {
  // A proxy that does not exist: a request that went through it would fail.
  setenv("HTTP_PROXY", "http://127.0.0.1:1", 1);
  // Every proxy variable points at a port where nothing listens, and NO_PROXY does not list the
  // loopback address, so success shows that loopback requests bypass the proxy. The variables are
  // unset before the assertion so that later tests run without them.
  setenv("ALL_PROXY", "http://127.0.0.1:1", 1);
  setenv("NO_PROXY", "example.com", 1);
  fake().configure({{"models", {"llava"}}});
  auto checked = ai.call("check_ai_server", {{"config", config("local", url() + "/v1", "llava")}});
  unsetenv("HTTP_PROXY");
  unsetenv("ALL_PROXY");
  unsetenv("NO_PROXY");
  EXPECT_TRUE(checked) << checked.error();
}

TEST_F(ProviderCallTest, AnthropicMessagesAndModelCheck) {
  // Without a key, check_ai_server and test_ai_connection refuse with different texts.
  EXPECT_EQ(ai.error_of("check_ai_server", {{"config", config("anthropic", "")}}), "Add your Anthropic API key.");
  EXPECT_EQ(ai.error_of("test_ai_connection", {{"config", config("anthropic", "")}}),
            "Add your Anthropic API key in Settings → AI Provider.");
  ASSERT_TRUE(ai.keychain->set(kKeyService, "ai-key-anthropic", "an-key"));
  // The trimmed model is percent-encoded into the path (space becomes %20, "/" becomes %2F). The
  // key goes in x-api-key together with an anthropic-version header, and no authorization header
  // is sent.
  EXPECT_TRUE(ai.call("check_ai_server", {{"config", config("anthropic", "", " claude x/y ")}}));
  Json check = fake().requests()[0];
  EXPECT_EQ(check["path"], "/v1/models/claude%20x%2Fy");
  EXPECT_EQ(check["headers"]["x-api-key"], "an-key");
  EXPECT_EQ(check["headers"]["anthropic-version"], "2026-10-21");
  EXPECT_FALSE(check["headers"].contains("authorization"));

  // Replies are consumed in order across the three calls below. In the first reply the text blocks
  // are joined and the tool_use block is skipped, which yields the JSON object.
  fake().script("POST /v1/messages",
                {{{"status", 200},
                  {"json", {{"content", {{{"type", "text"}, {"text", R"({"headline":"H",)"}},
                                         {{"type", "tool_use"}, {"id", "t"}},
                                         {{"type", "text"}, {"text", R"("actions":[]})"}}}}}}},
                 {{"status", 200}, {"json", {{"stop_reason", "refusal"}, {"content", Json::array()}}}},
                 {{"status", 200}, {"json", {{"stop_reason", "max_tokens"}}}}});
  auto review = ai.call("review_journal", {{"config", config("anthropic", "", "claude-opus-5")}, {"prompt", "p"}});
  ASSERT_TRUE(review) << review.error();
  EXPECT_EQ((*review)["headline"], "H");
  // The messages body asks for fallbacks and carries output_config. The second recorded request,
  // the first being the model check, carries the anthropic-beta header for the fallback.
  Json body = fake().bodies("POST", "/v1/messages")[0];
  EXPECT_EQ(body["fallbacks"], "default");
  EXPECT_TRUE(body.contains("output_config"));
  EXPECT_EQ(fake().requests()[1]["headers"]["anthropic-beta"], "server-side-fallback-2026-07-01");
  // stop_reason "refusal" and "max_tokens" each become their own sentence.
  EXPECT_EQ(ai.error_of("review_journal", {{"config", config("anthropic", "")}, {"prompt", "p"}}),
            "The model declined to analyze this chart.");
  EXPECT_EQ(ai.error_of("review_journal", {{"config", config("anthropic", "")}, {"prompt", "p"}}),
            "The model's reply was cut off (max_tokens).");
}

// For Ollama the request sets temperature 0.3 and passes the schema as format. With language "id",
// the system prompt is the local analysis prompt, a blank line and the Indonesian rider. A
// done_reason of "length" becomes the cut-off error.
TEST_F(ProviderCallTest, OllamaGetsTheTemperatureThePromptAndTheRider) {
  fake().configure({{"ollama", true}});
  fake().script("POST /api/chat",
                {{{"status", 200}, {"json", {{"message", {{"content", R"({"explanation":"Harga di support."})"}}}}}},
                 {{"status", 200}, {"json", {{"done_reason", "length"}, {"message", {{"content", "{"}}}}}}});
  Json local = config("local", url());
  local["language"] = "id";
  auto explained = ai.call("explain_analysis", {{"config", local}, {"prompt", "facts"}});
  ASSERT_TRUE(explained) << explained.error();
  EXPECT_EQ(explained->dump(), R"({"explanation":"Harga di support."})");
  Json body = fake().bodies("POST", "/api/chat")[0];
  EXPECT_EQ(body["options"]["temperature"], 0.3);
  EXPECT_EQ(body["messages"][0]["content"], std::string(kAnalysisSystemPromptLocal) + "\n\n" + kIndonesianRider);
  EXPECT_EQ(body["messages"][1]["content"], "facts");
  EXPECT_EQ(body["format"]["required"], Json{"explanation"});
  EXPECT_EQ(ai.error_of("explain_analysis", {{"config", local}, {"prompt", "facts"}}),
            "The model's reply was cut off before it finished. Try again.");
}

// Each refusal here comes from reading the arguments, and nothing is sent, as the empty request
// list at the end shows: kind must be one of the lower-case names, config needs model, and
// pick_rules needs ids.
TEST_F(ProviderCallTest, ArgumentsAreReadBeforeAnythingIsSent) {
  EXPECT_EQ(ai.error_of("review_journal", {{"config", {{"kind", "Local"}, {"model", "m"}}}, {"prompt", "p"}}),
            "invalid args `config` for command `review_journal`: unknown variant `Local`, expected one of `local`, "
            "`openai`, `chatgpt`, `gemini`, `anthropic`");
  EXPECT_EQ(ai.error_of("check_ai_server", {{"config", {{"kind", "local"}}}}),
            "invalid args `config` for command `check_ai_server`: missing field `model`");
  EXPECT_EQ(ai.error_of("pick_rules", {{"config", config("local", url())}, {"prompt", "p"}}),
            "command pick_rules missing required key ids");
  // The call is built by hand so that its raw body text holds the duplicate "model" inside config.
  // That duplicate is refused, while a top-level key beside config is accepted.
  CommandCall twice;
  twice.name = "check_ai_server";
  twice.body = R"({"config": {"kind": "local", "model": "a", "model": "b"}, "model": "top level is fine"})";
  twice.args = Json::parse(twice.body);
  auto refused = ai.app.call(twice);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "invalid args `config` for command `check_ai_server`: duplicate field `model`");
  EXPECT_EQ(fake().requests(), Json::array());
}

// The ids become the enum of picks. In the reply, picks are trimmed and kept in the reply's order,
// and "zz" is dropped because it is not among the ids. A null baseUrl and an extra config field
// are accepted.
TEST_F(ProviderCallTest, PickRulesSendsTheIdsAsTheEnum) {
  fake().script("POST /v1/chat/completions", {chat_reply(R"({"picks":["b"," a ","zz"]})")});
  auto picks = ai.call("pick_rules", {{"config", {{"kind", "local"}, {"model", "m"}, {"baseUrl", nullptr}, {"x", 1}}},
                                      {"prompt", "p"},
                                      {"ids", {"a", "b"}}});
  ASSERT_TRUE(picks) << picks.error();
  EXPECT_EQ(*picks, (OrderedJson{"b", "a"}));
  Json body = fake().bodies("POST", "/v1/chat/completions")[0];
  EXPECT_EQ(body["response_format"]["json_schema"]["schema"]["properties"]["picks"]["items"]["enum"], (Json{"a", "b"}));
  EXPECT_EQ(body["messages"][0]["content"], kPickRulesSystemPrompt);
}

}  // namespace
}  // namespace fq::ai
