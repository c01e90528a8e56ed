/*
 * Tests for the wording of messages shown around AI provider calls. shorten_text clips text to 200
 * characters with an ellipsis. check_server_url decides which server addresses may receive an API
 * key. provider_error_message and request_error_message turn HTTP and transport failures into
 * sentences. Each test compares against exact strings, so any change to the wording must be made
 * here too.
 */
#include <gtest/gtest.h>

#include "ai/provider_messages.hpp"

namespace fq::ai {
namespace {

// Length is counted in characters, not bytes. Each "é" takes two bytes, so 201 of them (402 bytes)
// keep 200 whole characters plus "…". Exactly 200 plain characters come back untouched.
TEST(ShortenTextTest, CutsAfter200CharactersNotBytes) {
  EXPECT_EQ(shorten_text(std::string(200, 'a')), std::string(200, 'a'));
  EXPECT_EQ(shorten_text(std::string(250, 'a')), std::string(200, 'a') + "…");
  std::string accented;
  for (int i = 0; i < 201; ++i) accented += "é";
  std::string expected;
  for (int i = 0; i < 200; ++i) expected += "é";
  EXPECT_EQ(shorten_text(accented), expected + "…");
  // The lone 0xff byte becomes U+FFFD, written as its three UTF-8 bytes.
  EXPECT_EQ(shorten_text("ok\xff"), "ok\xef\xbf\xbd");  // never invalid UTF-8 in an answer
}

// An empty error means the URL must be accepted. Otherwise the check's refusal must equal this
// exact text.
struct UrlCase {
  const char* url;
  const char* error;  // empty: accepted
};

TEST(CheckServerUrlTest, SendsKeysOnlyOverHttpsOrToLoopback) {
  const UrlCase cases[] = {
      {"https://api.example.com/v1", ""},
      {"http://localhost:1234/v1", ""},
      {"http://127.0.0.1:11434", ""},
      {"http://[::1]:8080/v1", ""},
      {"HTTP://LOCALHOST/v1", ""},
      {"http://192.168.1.20:1234/v1", "For your API key's safety, use an https:// address (got http://192.168.1.20:1234/v1)."},
      {"http://localhost.evil.com/v1", "For your API key's safety, use an https:// address (got http://localhost.evil.com/v1)."},
      {"http://localhost@evil.com/v1", "For your API key's safety, use an https:// address (got http://localhost@evil.com/v1)."},
      {"ftp://localhost/", "For your API key's safety, use an https:// address (got ftp://localhost/)."},
      {"http://localhost\\@evil.com/", "Invalid server URL: http://localhost\\@evil.com/"},
      {"localhost:1234", "For your API key's safety, use an https:// address (got localhost:1234)."},
      {"not a url", "Invalid server URL: not a url"},
      {"https://", "Invalid server URL: https://"},
      {"http://localhost:99999/", "Invalid server URL: http://localhost:99999/"},
  };
  for (const UrlCase& c : cases) {
    auto checked = check_server_url(c.url);
    // An unexpected acceptance is compared as the word "accepted", so the test never reads error()
    // from a successful result.
    if (std::string(c.error).empty()) EXPECT_TRUE(checked) << c.url << ": " << checked.error();
    else EXPECT_EQ(checked ? std::string("accepted") : checked.error(), c.error) << c.url;
  }
}

struct ErrorCase {
  long status;
  std::string body;
  std::string message;
};

// The status picks the wording: 401 and 403 share one, and 404, 429 and other statuses each have
// their own. The detail comes from error.message, from a string error, or from the raw body. A
// body naming a context length or size gets the context-window wording, even on a 401. A JSON
// error with neither field falls back to the whole body, clipped at 200 characters.
TEST(ProviderErrorMessageTest, WordsTheStatusWithTheProvidersDetail) {
  const std::string long_body(250, 'x');
  const ErrorCase cases[] = {
      {401, R"({"error":{"message":"Incorrect API key provided."}})",
       "The API key was rejected (401). Check it in Settings → AI Provider. Incorrect API key provided."},
      {403, R"({"error":"forbidden"})", "The API key was rejected (403). Check it in Settings → AI Provider. forbidden"},
      {404, R"({"error":{"message":"model 'x' not found"}})",
       "Model or endpoint not found (404). Check the model name and URL. model 'x' not found"},
      {429, "slow down", "Rate limited by the provider (429). Try again in a moment. slow down"},
      {500, long_body, "Provider error (500): " + std::string(200, 'x') + "…"},
      {502, std::string(200, 'y'), "Provider error (502): " + std::string(200, 'y')},
      {400, R"({"error":{"message":"request exceeds the context length of 4096"}})",
       "The screenshots don't fit in the model's context window. Raise the context length in your local server "
       "(LM Studio: model settings → Context Length, 8192 or more). request exceeds the context length of 4096"},
      {401, R"({"error":"the context size is too small"})",
       "The screenshots don't fit in the model's context window. Raise the context length in your local server "
       "(LM Studio: model settings → Context Length, 8192 or more). the context size is too small"},
      {400, R"({"error":{"code":1}})", R"(Provider error (400): {"error":{"code":1}})"},
  };
  for (const ErrorCase& c : cases) EXPECT_EQ(provider_error_message(c.status, c.body), c.message) << c.body;
}

// Time-outs and failed connections get their own sentences naming the URL. Any other failure
// passes the transport's own text through unchanged.
TEST(RequestErrorMessageTest, TellsTimeOutsAndRefusalsApart) {
  EXPECT_EQ(request_error_message("http://h/x", {TransportFailure::TimedOut, "Operation timed out"}),
            "The request to http://h/x timed out.");
  EXPECT_EQ(request_error_message("http://h/x", {TransportFailure::Connect, "Couldn't connect"}),
            "Can't reach http://h/x. If this is a local model, is Ollama or LM Studio running?");
  EXPECT_EQ(request_error_message("http://h/x", {TransportFailure::Other, "SSL certificate problem"}),
            "SSL certificate problem");
}

}  // namespace
}  // namespace fq::ai
