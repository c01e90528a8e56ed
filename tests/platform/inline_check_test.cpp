/*
 * Tests inline_content_problem on HTML snippets. Scripts loaded by src and external stylesheets
 * pass. Any script body, style element, style attribute or event attribute is reported, in either
 * letter case.
 */
#include <gtest/gtest.h>

#include "platform/pack/inline_check.hpp"

namespace fq::pack {
namespace {

TEST(InlineCheckTest, FindsInlineScriptAndStyle) {
  struct Case {
    const char* html;
    bool refused;
  };
  const Case cases[] = {
      {R"x(<script type="module" crossorigin src="/assets/index-a.js"></script>)x", false},
      {R"x(<link rel="stylesheet" href="/assets/index.css"><div id="root"></div>)x", false},
      {R"x(<script>alert(1)</script>)x", true},
      {R"x(<SCRIPT type="module">import "x"</SCRIPT>)x", true},
      {R"x(<script src="/a.js">alert(1)</script>)x", true},
      {R"x(<style>body{}</style>)x", true},
      {R"x(<div style="color:red"></div>)x", true},
      {R"x(<body onload="go()"></body>)x", true},
  };
  // Only whether a problem is reported is checked, not its wording.
  for (const auto& c : cases)
    EXPECT_EQ(inline_content_problem(c.html).has_value(), c.refused) << c.html;
}

}  // namespace
}  // namespace fq::pack
