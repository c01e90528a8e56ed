/*
 * Tests the HTTP client. choose_proxy picks a proxy for a URL from environment variables read
 * through a lookup callback, and appends loopback hosts to the no-proxy list. send refuses header
 * values containing line breaks. A HEAD request ends at the headers even when the site keeps the
 * connection open and announces a body length.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/http_client.hpp"
#include "support/fake_site.hpp"

namespace fq {
namespace {

TEST(ProxyChoiceTest, HonoursEitherCaseAndNeverProxiesLoopback) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    Env env;
    std::string url;
    std::string proxy;
    std::string no_proxy;
  };
  const std::string loopback = "localhost,127.0.0.1,::1";
  const std::vector<Case> cases = {
      {{}, "https://a.example", "", loopback},
      {{{"HTTP_PROXY", "http://p:1"}}, "http://a.example", "http://p:1", loopback},
      {{{"HTTP_PROXY", "http://p:1"}}, "https://a.example", "", loopback},
      {{{"HTTPS_PROXY", "http://s:2"}, {"ALL_PROXY", "http://all:3"}}, "https://a.example", "http://s:2", loopback},
      {{{"ALL_PROXY", "socks5://all:3"}}, "http://a.example", "socks5://all:3", loopback},
      {{{"https_proxy", "http://low:4"}, {"HTTPS_PROXY", "http://up:5"}}, "https://a.example", "http://low:4", loopback},
      {{{"NO_PROXY", "corp.example"}}, "https://a.example", "", "corp.example," + loopback},
  };
  for (const Case& c : cases) {
    auto choice = choose_proxy(c.url, [&](const std::string& name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      return it == c.env.end() ? std::nullopt : std::optional<std::string>(it->second);
    });
    EXPECT_EQ(choice.proxy, c.proxy) << c.url;
    EXPECT_EQ(choice.no_proxy, c.no_proxy) << c.url;
  }
}

TEST(HttpClientTest, RefusesHeaderValuesThatWouldSplitTheRequest) {
  auto client = *HttpClient::create();
  // The CR LF in the value would begin a new header line, so send must fail.
  auto reply = client->send({"GET", "http://127.0.0.1:9/", {{"apikey", "a\r\nX-Evil: 1"}}, std::nullopt});
  ASSERT_FALSE(reply);
}

}  // namespace
}  // namespace fq

namespace fq {
namespace {

// A kept-alive site announces the length of a body a HEAD answer never has:
// a real HEAD ends with the headers instead of waiting out its time limit.
TEST(HttpClientTest, AHeadRequestEndsWithTheHeaders) {
  testing::FakeSite site([](const testing::SiteRequest&) {
    testing::SiteReply reply{200, std::string(1000, 'x')};
    reply.keep_open = true;
    return reply;
  });
  // Both limits are 1.5 s; a client waiting for the 1000 announced bytes would reach them and fail
  // or set body_error.
  auto client = HttpClient::create({std::chrono::milliseconds(1500), std::chrono::milliseconds(1500)});
  ASSERT_TRUE(client);
  auto reply = (*client)->send({"HEAD", site.origin() + "/releases/latest.json", {}, std::nullopt});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->status, 200);
  // No body error even though the site never sends the announced bytes.
  EXPECT_FALSE(reply->body_error) << *reply->body_error;
  EXPECT_EQ(reply->header("content-length"), "1000");
  EXPECT_EQ(site.requests().at(0).method, "HEAD");
}

}  // namespace
}  // namespace fq
