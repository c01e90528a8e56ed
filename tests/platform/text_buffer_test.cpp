// The answer buffer: every byte comes out in order, across its growth and
// across the pieces take() copies back to front.
#include <gtest/gtest.h>

#include <string>

#include "platform/text_buffer.hpp"

namespace fq {
namespace {

TEST(TextBuffer, TakesOutExactlyWhatWasWritten) {
  // 20: just past a short string's inline room, where growth overshoots.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{20}, std::size_t{65'536}, std::size_t{65'537},
                           std::size_t{9'000'001}}) {
    SCOPED_TRACE(size);
    TextBuffer buffer;
    std::string expected;
    expected.reserve(size);
    for (std::size_t i = 0; expected.size() < size; ++i) {
      const std::string piece = std::to_string(i) + (i % 3 ? "," : "");
      const std::string_view part = std::string_view(piece).substr(0, size - expected.size());
      if (part.size() == 1) buffer.push_back(part[0]);
      else buffer.append(part);
      expected += part;
    }
    ASSERT_EQ(buffer.size(), size);
    const std::string taken = buffer.take();
    EXPECT_TRUE(taken == expected);
    EXPECT_EQ(buffer.size(), 0u);
    buffer.append("again");
    EXPECT_EQ(buffer.take(), "again") << "usable after take()";
  }
}

}  // namespace
}  // namespace fq
