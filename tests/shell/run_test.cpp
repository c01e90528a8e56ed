/*
 * Checks the start-up identifier guard. identifier_mismatch returns a value for every identifier
 * but the exact expected one, and run exits with code 101 and a message on stderr when the context
 * carries another identifier or the context factory throws. The death tests use the threadsafe
 * style, which reruns the test binary for the dying child instead of forking the running process.
 */
#include <gtest/gtest.h>

#include "lib/app_context.hpp"
#include "lib/run.hpp"
#include "support/test_app.hpp"

namespace fq {
namespace {

TEST(RunTest, OnlyOurIdentifierIsAccepted) {
  EXPECT_FALSE(identifier_mismatch("com.fernquill.journal").has_value());
  // A trailing space, a change of case and the empty string all mismatch, so the comparison is
  // exact.
  for (const char* other : {"com.fernquill.app", "com.fernquill.journal ", "COM.fernquill.journal", ""})
    EXPECT_TRUE(identifier_mismatch(other).has_value()) << other;
}

TEST(RunDeathTest, IdentifierMismatchExits101BeforeRegistering) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The array ends with a null pointer, as the argv that main receives does.
  char* argv[] = {const_cast<char*>("fernquill"), nullptr};
  auto legacy = [] {
    AppContext context = make_app_context(testing::fixture_assets_table());
    context.identifier = "com.fernquill.app";
    return context;
  };
  // run calls the factory itself; the message argument is a regular expression matched against the
  // child's stderr.
  EXPECT_EXIT(run(HostKind::Serve, {}, legacy, argv), ::testing::ExitedWithCode(101),
              "Desktop environment and bundle identifier do not match");
}

TEST(RunDeathTest, ContextFailureExits101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  char* argv[] = {const_cast<char*>("fernquill"), nullptr};
  auto broken = []() -> AppContext { throw std::runtime_error("no assets"); };
  EXPECT_EXIT(run(HostKind::Serve, {}, broken, argv), ::testing::ExitedWithCode(101),
              "context failed during creation");
}

}  // namespace
}  // namespace fq
