// The keyring for real: run the tests through scripts/with-keyring.
#include <gtest/gtest.h>

#include <cstdlib>

#include "account/session_store.hpp"
#include "platform/keychain.hpp"

namespace fq {
namespace {

TEST(SecretServiceKeychainTest, SavesLoadsAndClearsASession) {
  SecretServiceKeychain keychain;
  // The pid in the service name keeps concurrent runs apart. The probe asks for an entry that need
  // not exist, so only a failed call, not an empty result, means no Secret Service answered.
  const std::string service = "com.fernquill.journal.test-" + std::to_string(::getpid());
  auto probe = keychain.get(service, "probe");
  ASSERT_TRUE(probe) << "No Secret Service on the session bus (" << probe.error()
                     << "). Run the tests through scripts/with-keyring.";

  // The store gets its own keychain object. The raw read below goes through the other one, under
  // kKeychainService and kSessionEntry.
  auto store = std::make_shared<KeychainSessionStore>(std::make_shared<SecretServiceKeychain>());
  ASSERT_TRUE(store->clear());  // nothing there: still success
  auto empty = store->load();
  ASSERT_TRUE(empty);
  EXPECT_FALSE(*empty);
  SavedSession first{"refresh-1", {"0b7f0c4e-5a6b-4c8d-9e0f-1a2b3c4d5e6f", "k@example.com", "K \"Q\""}};
  // The second save replaces the first, and its absent full name must come back as nullopt, not
  // the earlier quoted name.
  SavedSession second{"refresh-2", {"0b7f0c4e-5a6b-4c8d-9e0f-1a2b3c4d5e6f", "k@example.com", std::nullopt}};
  ASSERT_TRUE(store->save(first));
  ASSERT_TRUE(store->save(second));
  auto loaded = store->load();
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((*loaded)->refresh_token, "refresh-2");
  EXPECT_EQ((*loaded)->account.full_name, std::nullopt);
  auto raw = keychain.get(kKeychainService, kSessionEntry);
  ASSERT_TRUE(raw && *raw);
  EXPECT_EQ(**raw, saved_session_text(second));
  ASSERT_TRUE(store->clear());
  auto cleared = store->load();
  ASSERT_TRUE(cleared);
  EXPECT_FALSE(*cleared);
}

TEST(SavedSessionTest, OnlyOneWholeObjectCounts) {
  struct Case {
    std::string text;
    bool reads;
  };
  // Leading and trailing spaces and unknown keys are accepted. A missing email, a non-string
  // fullName, an empty object and text after the object are not.
  const std::vector<Case> cases = {
      {R"( {"refreshToken":"r","account":{"id":"i","email":"e"}} )", true},
      {R"({"refreshToken":"r","account":{"id":"i","email":"e","fullName":null},"extra":1})", true},
      {"{}", false},
      {"not json", false},
      {R"({"refreshToken":"r","account":{"id":"i"}})", false},
      {R"({"refreshToken":"r","account":{"id":"i","email":"e","fullName":3}})", false},
      {R"({"refreshToken":"r","account":{"id":"i","email":"e"}} {})", false},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_saved_session(c.text).has_value(), c.reads) << c.text;
  // An absent full name is written as an explicit null.
  EXPECT_EQ(saved_session_text({"r", {"i", "e", std::nullopt}}),
            R"({"refreshToken":"r","account":{"id":"i","email":"e","fullName":null}})");
}

}  // namespace
}  // namespace fq
