/*
 * Table tests of the release helpers: version parsing, which URLs count as download links for the
 * site, whether a manifest offers an update to a given app version, and the text for HTTP status
 * codes. Each row pairs an input with its expected outcome, and the input is streamed into the
 * failure message so a failing row can be identified.
 */
#include <gtest/gtest.h>

#include "updates/release.hpp"
#include "updates/update_commands.hpp"

namespace fq {
namespace {

// The site base passed to every link check and update decision.
constexpr const char* kSite = "https://site.example";

TEST(ParseVersionTest, Table) {
  struct Case {
    const char* text;
    std::optional<DottedVersion> version;
  };
  // Surrounding whitespace is trimmed and leading zeros are allowed. Each part must fit in 64-bit
  // unsigned: 18446744073709551615 parses, and one more is rejected. Prefixes, signs, suffixes,
  // two or four parts, empty parts, inner spaces and empty text are all rejected.
  const Case cases[] = {
      {"1.5.0", DottedVersion{1, 5, 0}},
      {"  1.5.0\t\n", DottedVersion{1, 5, 0}},
      {"\xC2\xA0" "1.5.0\xE3\x80\x80", DottedVersion{1, 5, 0}},
      {"01.005.0", DottedVersion{1, 5, 0}},
      {"18446744073709551615.0.0", DottedVersion{18446744073709551615ull, 0, 0}},
      {"18446744073709551616.0.0", std::nullopt},
      {"v1.5.0", std::nullopt},
      {"+1.5.0", std::nullopt},
      {"1.5.0-beta", std::nullopt},
      {"1.5", std::nullopt},
      {"1.5.0.1", std::nullopt},
      {"1..0", std::nullopt},
      {"1.5.0.", std::nullopt},
      {"1. 5.0", std::nullopt},
      {"", std::nullopt},
  };
  // nullopt in a row means parse_version must reject the text.
  for (const auto& c : cases) EXPECT_EQ(parse_version(c.text), c.version) << c.text;
}

TEST(DownloadLinkTest, Table) {
  struct Case {
    std::string url;
    bool link;
  };
  // A link must lie under the site's /downloads/ path with an exact host match; a longer host such
  // as site.example.evil fails. Dot segments, '@', spaces and non-ASCII bytes are refused, and one
  // external store URL is also accepted.
  const Case cases[] = {
      {"https://site.example/downloads/FernQuill-1.5.0.deb", true},
      {"https://apps.microsoft.com/detail/abc", true},
      {"https://site.example/downloads/../evil", false},
      {"https://site.example/downloads/a@b", false},
      {"https://site.example/downloads/a b", false},
      {"https://site.example/downloads/\xC3\xA9", false},
      {"https://site.example/download/a", false},
      {"https://site.example.evil/downloads/a", false},
      {"https://other.example/downloads/a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_download_link(kSite, c.url), c.link) << c.url;
}

// Builds a manifest with a single linux-x64 release. The defaults give a date and link that pass
// every check.
std::string manifest(const std::string& version, const std::string& date = "2026-01-05",
                     const std::string& url = "https://site.example/downloads/fq.deb") {
  return R"({"platforms":{"linux-x64":{"version":")" + version + R"(","date":")" + date +
         R"(","url":")" + url + R"("}}})";
}

TEST(DecideUpdateTest, Table) {
  struct Case {
    const char* name;
    std::string body;
    std::string app;
    // "null" expects an offer with every field null, text starting with a digit expects that
    // version to be offered, and anything else is the exact expected error text.
    std::string outcome;  // "null", a version offered, or an error text
  };
  // The rows show the order of checks. The version is checked first, even for an older release.
  // Date and link are checked only for a newer release. A bad date is reported as an invalid link,
  // and only the date's shape is checked: "2026-1-5" fails, but "2026-13-45" passes.
  const Case cases[] = {
      {"equal", manifest("1.4.2"), "1.4.2", "null"},
      {"numeric compare", manifest("1.4.10"), "1.4.9", "1.4.10"},
      {"major", manifest("2.0.0"), "1.9.99", "2.0.0"},
      {"older", manifest("1.4.1"), "1.4.2", "null"},
      {"trimmed", manifest(" 1.5.0 "), "1.4.2", "1.5.0"},
      {"other platforms only", R"({"platforms":{"macos-x64":{"version":"9.0.0","date":"x","url":"y"}}})", "1.4.2", "null"},
      {"empty platforms", R"({"platforms":{},"extra":1})", "1.4.2", "null"},
      {"bad app version", manifest("1.5.0"), "1.4", "invalid app version"},
      {"bad release version", manifest("v1.5.0"), "1.4.2", "invalid version in the update manifest"},
      {"bad version of an older link", manifest("x", "bad", "bad"), "1.4.2", "invalid version in the update manifest"},
      {"older with bad link", manifest("1.0.0", "05/01/2026", "https://evil/a"), "1.4.2", "null"},
      {"newer with dots", manifest("1.5.0", "2026-01-05", "https://site.example/downloads/../x"), "1.4.2", "invalid link in the update manifest"},
      {"newer off-site", manifest("1.5.0", "2026-01-05", "https://evil.example/downloads/x"), "1.4.2", "invalid link in the update manifest"},
      {"newer short date", manifest("1.5.0", "2026-1-5"), "1.4.2", "invalid link in the update manifest"},
      {"newer other date form", manifest("1.5.0", "05/01/2026"), "1.4.2", "invalid link in the update manifest"},
      {"unlimited month value", manifest("1.5.0", "2026-13-45"), "1.4.2", "1.5.0"},
      // Only required keys may not repeat; any other repeated key is ignored.
      {"repeated top-level key", R"({"notes":"a","platforms":{},"notes":"b"})", "1.4.2", "null"},
      {"repeated key of a release",
       R"({"platforms":{"linux-x64":{"version":"1.5.0","sig":"a","date":"2026-01-05","sig":"b",)"
       R"("url":"https://site.example/downloads/fq.deb"}}})",
       "1.4.2", "1.5.0"},
      {"repeated key below a release",
       R"({"platforms":{"linux-x64":{"version":"1.5.0","date":"2026-01-05","url":"https://site.example/downloads/fq.deb",)"
       R"("extra":{"version":1,"version":2}}}})",
       "1.4.2", "1.5.0"},
  };
  for (const auto& c : cases) {
    auto info = decide_update(c.body, "linux-x64", c.app, kSite);
    if (c.outcome == "null") {
      ASSERT_TRUE(info) << c.name << ": " << info.error();
      EXPECT_EQ(to_json(*info).dump(), R"({"latest":null,"date":null,"url":null})") << c.name;
    } else if (std::isdigit(static_cast<unsigned char>(c.outcome[0]))) {
      ASSERT_TRUE(info) << c.name << ": " << info.error();
      EXPECT_EQ(info->latest, c.outcome) << c.name;
    } else {
      ASSERT_FALSE(info) << c.name;
      EXPECT_EQ(info.error(), c.outcome) << c.name;
    }
  }
}

// Each body fails while it is being decoded, before any version is compared. The causes are
// invalid JSON, trailing text, no platforms key, a repeated platforms key, a missing url, a broken
// entry for another platform, a non-string version, and a repeated required key even in another
// platform's entry.
TEST(DecideUpdateTest, MalformedManifestsFailWithTheDecodingError) {
  for (const char* body : {
           "not json",
           R"({"platforms":{}} trailing)",
           R"({"nope":{}})",
           R"({"platforms":{},"platforms":{}})",
           R"({"platforms":{"linux-x64":{"version":"1.5.0","date":"2026-01-05"}}})",
           R"({"platforms":{"linux-x64":{"version":"1.0.0","date":"2026-01-05","url":"u"},"other":{"version":"1.0.0","url":"u"}}})",
           R"({"platforms":{"linux-x64":{"version":1,"date":"2026-01-05","url":"u"}}})",
           R"({"platforms":{"linux-x64":{"version":"1.5.0","version":"1.6.0","date":"d","url":"u"}}})",
           R"({"platforms":{"linux-x64":{"version":"1.5.0","date":"d","date":"d","url":"u"}}})",
           R"({"platforms":{"other":{"version":"1.5.0","date":"d","url":"u","url":"u"}}})",
       }) {
    auto info = decide_update(body, "linux-x64", "1.4.2", kSite);
    ASSERT_FALSE(info) << body;
    EXPECT_TRUE(info.error().starts_with("error decoding response body")) << body << " → " << info.error();
  }
}

TEST(StatusReasonTest, StandardPhraseOrUnknown) {
  EXPECT_EQ(status_with_reason(404), "404 Not Found");
  EXPECT_EQ(status_with_reason(304), "304 Not Modified");
  // 599 has no standard reason phrase, so the placeholder text is used.
  EXPECT_EQ(status_with_reason(599), "599 <unknown status code>");
}

}  // namespace
}  // namespace fq
