/*
 * Checks with_development_account_server on a table of built and environment addresses. As the
 * cases show, the environment address replaces the built one only when the build has a loopback
 * server and the new address is another loopback address given as scheme, host and port alone.
 * Release builds, empty builds, other hosts, paths, an empty port and unset or empty variables all
 * keep the built address, and the key is unchanged in every case.
 */
#include <gtest/gtest.h>

#include "lib/build_settings.hpp"

namespace fq {
namespace {

TEST(BuildSettings, OnlyADevelopmentBuildTakesThisRunsDevelopmentServer) {
  struct Case {
    const char* built;
    const char* address;
    const char* used;
  };
  // A null address stands for an unset environment variable; an empty string is a set but empty
  // one.
  const Case cases[] = {
      {"http://127.0.0.1:54321", "http://127.0.0.1:40123", "http://127.0.0.1:40123"},
      {"http://127.0.0.1:54321", nullptr, "http://127.0.0.1:54321"},
      // A release build keeps its hosted server whatever the environment says.
      {"https://accounts.fernquill.com", "http://127.0.0.1:40123", "https://accounts.fernquill.com"},
      {"", "http://127.0.0.1:40123", ""},
      // Only another server on this machine's loopback, named by its port alone.
      {"http://127.0.0.1:54321", "https://evil.example", "http://127.0.0.1:54321"},
      {"http://127.0.0.1:54321", "http://127.0.0.1.evil.example:80", "http://127.0.0.1:54321"},
      {"http://127.0.0.1:54321", "http://127.0.0.1:40123/path", "http://127.0.0.1:54321"},
      {"http://127.0.0.1:54321", "http://127.0.0.1:", "http://127.0.0.1:54321"},
      {"http://127.0.0.1:54321", "", "http://127.0.0.1:54321"},
  };
  for (const auto& c : cases) {
    // The site and support fields are fixed; only the account server address is expected to
    // change.
    BuildSettings built{c.built, "key", "https://fernquill.com", "support@fernquill.com"};
    const BuildSettings used = with_development_account_server(built, c.address);
    // The null case prints "(unset)" because streaming a null char pointer is undefined behaviour.
    EXPECT_EQ(used.account_server_url, c.used) << c.built << " with " << (c.address ? c.address : "(unset)");
    EXPECT_EQ(used.account_server_key, "key");
  }
}

}  // namespace
}  // namespace fq
