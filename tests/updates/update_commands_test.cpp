/*
 * Runs the update commands through a TestApp whose site base points at a FakeSite. The tests check
 * the request the app sends, how statuses, silence and oversized or broken manifests map to
 * errors, and which URLs update_open passes to the opener. Each test swaps in its own UpdateLimits
 * through the builder hook to shorten time-outs or shrink the manifest size limit.
 */
#include <gtest/gtest.h>

#include "support/fake_site.hpp"
#include "support/test_app.hpp"
#include "updates/update_commands.hpp"

namespace fq {
namespace {

using testing::FakeSite;
using testing::SiteReply;
using testing::SiteRequest;
using testing::TestApp;

// Compiled-in settings with only the site base changed, so every update request goes to the fake.
BuildSettings site(const std::string& origin) {
  BuildSettings settings = BuildSettings::compiled_in();
  settings.site_base_url = origin;
  return settings;
}

TEST(UpdateCheckTest, AsksTheManifestWithoutCacheAndAnswersTheOffer) {
  std::string origin_seen;
  // The reply must contain the site's own origin to pass the download-link check. origin_seen is
  // filled in after the fake exists, and the lambda reads it by reference only when a request
  // arrives.
  FakeSite fake([&](const SiteRequest& r) {
    if (r.target != "/releases/latest.json") return SiteReply{404, ""};
    return SiteReply{200, R"({"platforms":{"linux-x64":{"version":"1.5.0","date":"2026-01-05","url":")" +
                              origin_seen + R"(/downloads/fq.deb"}}})"};
  });
  origin_seen = fake.origin();
  TestApp t({}, site(fake.origin()));
  auto info = t.call("update_check");
  ASSERT_TRUE(info) << info.error().dump();
  EXPECT_EQ(info->dump(), R"({"latest":"1.5.0","date":"2026-01-05","url":")" + fake.origin() + R"(/downloads/fq.deb"})");
  ASSERT_EQ(fake.requests().size(), 1u);
  // Header names arrive in lower case, so the pair is compared directly against "cache-control".
  const auto& headers = fake.requests()[0].headers;
  EXPECT_NE(std::find(headers.begin(), headers.end(), std::pair<std::string, std::string>{"cache-control", "no-cache"}),
            headers.end());
}

TEST(UpdateCheckTest, StatusesAndAbsentSite) {
  // Every status, including 304, is an error that starts with "update server answered <status> ".
  // internet_reachable still answers true, because some answer arrived.
  for (int status : {304, 404, 500}) {
    FakeSite fake([&](const SiteRequest&) { return SiteReply{status, ""}; });
    TestApp t({}, site(fake.origin()));
    auto result = t.call("update_check");
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().get<std::string>().starts_with("update server answered " + std::to_string(status) + " "));
    EXPECT_EQ(*t.call("internet_reachable"), true);  // any answer means reachable
  }
  std::string closed;
  { FakeSite gone([](const SiteRequest&) { return SiteReply{}; }); closed = gone.origin(); }
  TestApp t({}, site(closed));
  EXPECT_EQ(t.call("update_check").error(), "offline");
  EXPECT_EQ(*t.call("internet_reachable"), false);
}

// Short time-outs, so a site that never answers costs the test little time.
std::function<void(AppBuilder&)> short_limits(std::size_t max_manifest_bytes = 1024 * 1024) {
  // Sets 300 ms for both the manifest and reachability time-outs. The size limit defaults to
  // 1048576 bytes.
  return [=](AppBuilder& builder) {
    builder.manage(std::make_shared<UpdateLimits>(UpdateLimits{std::chrono::milliseconds(300),
                                                               std::chrono::milliseconds(300), max_manifest_bytes}));
  };
}

// A small manifest limit with the usual time-outs: a site that answers must
// not turn "offline" on a loaded machine.
std::function<void(AppBuilder&)> small_manifest(std::size_t max_manifest_bytes) {
  return [=](AppBuilder& builder) {
    // A default-constructed UpdateLimits supplies the usual time-outs, so only the size limit
    // changes.
    builder.manage(std::make_shared<UpdateLimits>(
        UpdateLimits{UpdateLimits{}.manifest_timeout, UpdateLimits{}.reachability_timeout, max_manifest_bytes}));
  };
}

TEST(UpdateCheckTest, ASiteThatNeverAnswersIsOffline) {
  // The fourth field, hang, makes the site record the request and never answer, so the 300 ms
  // time-out expires.
  FakeSite fake([](const SiteRequest&) { return SiteReply{200, "", "application/json", true}; });
  TestApp t(short_limits(), site(fake.origin()));
  EXPECT_EQ(t.call("update_check").error(), "offline");
  EXPECT_EQ(*t.call("internet_reachable"), false);
}

TEST(UpdateCheckTest, ManifestFaultsAreNotOffline) {
  // More than 2 MiB of padding exceeds the 1048576-byte limit, and the error text names that
  // limit.
  const std::string big = R"({"platforms":{},"pad":")" + std::string(2 * 1024 * 1024, 'x') + R"("})";
  struct Case {
    const char* name;
    std::string body;
    std::string error_start;
  } cases[] = {
      {"broken entry for another platform",
       R"({"platforms":{"linux-x64":{"version":"1.0.0","date":"2026-01-05","url":"u"},"macos-x64":{"version":"1.9.0","url":"u"}}})",
       "error decoding response body"},
      {"not json", "<html>", "error decoding response body"},
      {"over a mebibyte", big, "response body is larger than 1048576 bytes"},
  };
  for (const auto& c : cases) {
    FakeSite fake([&](const SiteRequest&) { return SiteReply{200, c.body}; });
    TestApp t(small_manifest(1024 * 1024), site(fake.origin()));
    auto result = t.call("update_check");
    ASSERT_FALSE(result) << c.name;
    EXPECT_TRUE(result.error().get<std::string>().starts_with(c.error_start)) << c.name << ": " << result.error();
  }
}

TEST(UpdateCheckTest, AManifestOfExactlyTheLimitIsRead) {
  std::string body = R"({"platforms":{},"pad":""})";
  // body.size() - 2 is 23, the point between the two quotes after "pad". Adding 4096 - 25 = 4071
  // x's makes the body exactly 4096 bytes, which shows the limit includes its own size.
  body.insert(body.size() - 2, 4096 - body.size(), 'x');
  ASSERT_EQ(body.size(), 4096u);
  FakeSite fake([&](const SiteRequest&) { return SiteReply{200, body}; });
  TestApp t(small_manifest(4096), site(fake.origin()));
  auto info = t.call("update_check");
  ASSERT_TRUE(info) << info.error().dump();
  EXPECT_EQ(info->dump(), R"({"latest":null,"date":null,"url":null})");
}

TEST(InternetReachableTest, ASiteThatNeverAnswersIsUnreachable) {
  FakeSite fake([](const SiteRequest&) { return SiteReply{200, "", "text/plain", true}; });
  TestApp t(short_limits(), site(fake.origin()));
  EXPECT_EQ(*t.call("internet_reachable"), false);
  // The reachability check sends HEAD. A hanging reply makes it answer false once the 300 ms
  // time-out expires.
  EXPECT_EQ(fake.requests().at(0).method, "HEAD");
}

TEST(UpdateOpenTest, OpensOnlyDownloadLinks) {
  TestApp t({}, site("https://site.example"));
  // Only an accepted link reaches the opener, and the command then answers null.
  EXPECT_EQ(*t.call("update_open", {{"url", "https://site.example/downloads/fq-1.5.0.deb"}}), nullptr);
  EXPECT_EQ(t.opener->opened, std::vector<std::string>{"https://site.example/downloads/fq-1.5.0.deb"});
  for (const char* url : {"https://evil.example/downloads/x", "https://site.example/downloads/../x"}) {
    auto refused = t.call("update_open", {{"url", url}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "not an update link");
  }
  // The refused URLs were not recorded, so only the first link remains.
  EXPECT_EQ(t.opener->opened.size(), 1u);
  // A call with no url key fails while its arguments are read, before any link check.
  EXPECT_EQ(t.call("update_open").error(), "command update_open missing required key url");
}

}  // namespace
}  // namespace fq
