/*
 * Tests the HTTP/1.1 message helpers. parse_head reads a request head into method, target,
 * lower-cased headers, content length and keep-alive, and refuses malformed or ambiguous heads.
 * serialize_head writes the status line, headers, Content-Length and Connection. accepts_coding
 * decides whether an Accept-Encoding value admits a coding.
 */
#include <gtest/gtest.h>

#include "platform/http_message.hpp"

namespace fq::http {
namespace {

TEST(HttpMessageTest, ParsesARequestHead) {
  auto head = parse_head(
      "POST /ipc/app_info?x=1 HTTP/1.1\r\nHost: 127.0.0.1:5000\r\nContent-Length: 12\r\n"
      "X-Ext: png\r\nCookie: a=1\r\nCookie: b=2");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->method, "POST");
  EXPECT_EQ(path_of(head->target), "/ipc/app_info");
  EXPECT_EQ(head->content_length, 12u);
  EXPECT_EQ(head->headers.at("x-ext"), "png");
  // Repeated headers merge into one value joined by ", " in arrival order.
  EXPECT_EQ(head->headers.at("cookie"), "a=1, b=2");
  // HTTP/1.1 without a Connection header counts as keep-alive.
  EXPECT_TRUE(head->keep_alive);
}

TEST(HttpMessageTest, RefusesMalformedOrAmbiguousHeads) {
  // Refused in order: no target or version, non-absolute target, HTTP/2, two lengths, non-numeric
  // length, chunked encoding, two Hosts, a line without a colon.
  for (const char* text : {
           "GET\r\n",
           "GET index.html HTTP/1.1\r\nHost: a",
           "GET / HTTP/2\r\nHost: a",
           "GET / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2",
           "GET / HTTP/1.1\r\nContent-Length: 1x",
           "GET / HTTP/1.1\r\nTransfer-Encoding: chunked",
           "GET / HTTP/1.1\r\nHost: a\r\nHost: b",
           "GET / HTTP/1.1\r\nNoColon",
       })
    EXPECT_FALSE(parse_head(text).has_value()) << text;
}

TEST(HttpMessageTest, SerializesTheHeadWithTheBodysLength) {
  WebResponse response{200, {{"Content-Type", "text/plain"}}, "hello"};
  // false writes Connection: close; the length 5 comes from "hello".
  EXPECT_EQ(serialize_head(response, false),
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n"
            "Connection: close\r\n\r\n");
  // A file body counts by the file's size.
  WebResponse file{200, {}, {}, std::make_shared<const FileBody>(-1, 123456789012)};
  // The file size exceeds 32 bits and is still written in full.
  EXPECT_NE(serialize_head(file, true).find("Content-Length: 123456789012\r\nConnection: keep-alive\r\n"),
            std::string::npos);
}

TEST(HttpMessageTest, ReadsWhetherAClientTakesACoding) {
  struct Case {
    const char* accept;
    bool takes_br;
  };
  const Case cases[] = {
      {"gzip, deflate, br, zstd", true},  // Chromium
      {"BR", true},
      {"gzip;q=1.0, br;q=0.5", true},
      {"*", true},
      {"gzip, *;q=0.1", true},
      {"", false},
      {"gzip, deflate", false},
      {"identity", false},
      {"br;q=0", false},
      {"br;q=0.000", false},
      {"br; q=0, *", false},  // named beats the wildcard
      {"*;q=0", false},
      {"br;q=abc", false},
      {"brotli, xbr", false},
      {" , ,br", true},
  };
  // q=0 in any spelling refuses, a named entry overrides the wildcard, names match whole and
  // ignore case, and empty list entries are skipped.
  for (const auto& c : cases) EXPECT_EQ(accepts_coding(c.accept, "br"), c.takes_br) << c.accept;
}

}  // namespace
}  // namespace fq::http
