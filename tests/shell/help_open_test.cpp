/*
 * Checks which help paths help_open opens. Accepted paths open the site base URL joined to the
 * path by one slash, exactly once, and the command answers null; refused paths answer "not a docs
 * page: " with the path and open nothing. The table's refusals cover segments over 40 characters,
 * a third docs segment, empty segments, uppercase, underscores and a doubled "id/" prefix. A
 * failure from the opener is passed back as the command's own error.
 */
#include <gtest/gtest.h>

#include "lib/build_config.hpp"
#include "lib/help_open.hpp"
#include "support/test_app.hpp"

namespace fq {
namespace {

TEST(HelpOpenTest, PathTable) {
  const std::string forty(40, 'a'), forty_one(41, 'a');
  struct Case {
    std::string path;
    bool opens;
  };
  const Case cases[] = {
      {"docs/getting-started", true}, {"id/docs/a/b", true}, {"privacy", true},
      {"id/terms", true},             {"docs", true},        {"docs/" + forty, true},
      {"docs/" + forty_one, false},   {"docs/a/b/c", false}, {"docs/", false},
      {"docs/A", false},              {"blog", false},       {"id/", false},
      {"", false},                    {"docs//a", false},    {"docs/a/", false},
      {"id/id/terms", false},         {"docs/a_b", false},
  };
  testing::TestApp t;
  for (const auto& c : cases) {
    // The fake opener's record is cleared per case so the size check counts only this call's
    // openings.
    t.opener->opened.clear();
    auto result = t.call("help_open", {{"path", c.path}});
    if (c.opens) {
      ASSERT_TRUE(result) << c.path;
      EXPECT_EQ(*result, nullptr);
      ASSERT_EQ(t.opener->opened.size(), 1u) << c.path;
      EXPECT_EQ(t.opener->opened[0], std::string(build::kSiteBaseUrl) + "/" + c.path);
    } else {
      ASSERT_FALSE(result) << c.path;
      EXPECT_EQ(result.error(), "not a docs page: " + c.path);
      EXPECT_TRUE(t.opener->opened.empty()) << c.path;
    }
  }
}

TEST(HelpOpenTest, OpenerFailureIsTheAnswer) {
  testing::TestApp t;
  // The failure text set on the fake opener must come back unchanged as the error.
  t.opener->failure = "xdg-open exited with status 3";
  auto result = t.call("help_open", {{"path", "terms"}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "xdg-open exited with status 3");
}

}  // namespace
}  // namespace fq
