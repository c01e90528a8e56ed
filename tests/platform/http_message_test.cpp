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
  EXPECT_EQ(head->headers.at("cookie"), "a=1, b=2");
  EXPECT_TRUE(head->keep_alive);
}

TEST(HttpMessageTest, RefusesMalformedOrAmbiguousHeads) {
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
  EXPECT_EQ(serialize_head(response, false),
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n"
            "Connection: close\r\n\r\n");
  // A file body counts by the file's size.
  WebResponse file{200, {}, {}, std::make_shared<const FileBody>(-1, 123456789012)};
  EXPECT_NE(serialize_head(file, true).find("Content-Length: 123456789012\r\nConnection: keep-alive\r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace fq::http
