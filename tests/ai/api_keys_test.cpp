/*
 * Checks how AI provider API keys are stored, read, migrated and moved in a keychain, both through
 * the app's commands and by calling the key functions directly. The command tests go through
 * AiTestApp, whose keychain can be inspected with peek and made to fail with fail_with; the other
 * tests use a MemoryKeychain of their own. Current entries live under kKeyService as "ai-key-"
 * plus the provider, with "@" and an owner appended for keys parked for another owner.
 * read_api_key moves entries found under kLegacyKeyService into kKeyService. The last test uses
 * the desktop keyring and skips itself when none answers.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "ai/api_keys.hpp"
#include "ai_test_app.hpp"

namespace fq::ai {
namespace {

using fq::testing::AiTestApp;

TEST(ApiKeyCommandsTest, StoreTestAndDeleteAKeyWithoutEverReturningIt) {
  AiTestApp ai;
  // Surrounding spaces and the newline are trimmed before storing, so "  sk-abc \n" is stored as
  // "sk-abc". The command itself only reports success, so the stored value is checked through
  // peek.
  EXPECT_TRUE(ai.call("set_api_key", {{"provider", "openai"}, {"key", "  sk-abc \n"}}));
  EXPECT_EQ(ai.keychain->peek(kKeyService, "ai-key-openai"), "sk-abc");
  // has_api_key answers a plain boolean for each provider; gemini was never set, so it is false.
  EXPECT_EQ(*ai.call("has_api_key", {{"provider", "openai"}}), true);
  EXPECT_EQ(*ai.call("has_api_key", {{"provider", "gemini"}}), false);

  // A key made only of spaces trims to empty and is refused with this text.
  EXPECT_EQ(ai.error_of("set_api_key", {{"provider", "openai"}, {"key", "   "}}), "API key is empty");
  EXPECT_EQ(ai.keychain->peek(kKeyService, "ai-key-openai"), "sk-abc");  // the earlier key stays

  // After the delete, has_api_key for the same provider reports false.
  EXPECT_TRUE(ai.call("delete_api_key", {{"provider", "openai"}}));
  EXPECT_EQ(*ai.call("has_api_key", {{"provider", "openai"}}), false);
  EXPECT_TRUE(ai.call("delete_api_key", {{"provider", "anthropic"}}));  // never stored: still null
}

// Provider names are matched exactly: "OpenAI" is unknown although "openai" is known, and "local"
// has no key entry at all. A missing argument is reported by the command dispatch, naming the
// absent key.
TEST(ApiKeyCommandsTest, UnknownProvidersAndStoreFailuresAreTheAnswer) {
  AiTestApp ai;
  EXPECT_EQ(ai.error_of("has_api_key", {{"provider", "local"}}), "unknown provider: local");
  EXPECT_EQ(ai.error_of("set_api_key", {{"provider", "OpenAI"}, {"key", "k"}}), "unknown provider: OpenAI");
  EXPECT_EQ(ai.error_of("delete_api_key", {{"provider", "x"}}), "unknown provider: x");
  EXPECT_EQ(ai.error_of("set_api_key", {{"provider", "openai"}}), "command set_api_key missing required key key");
  // From here on every keychain call fails with this text, and has_api_key passes it on as the
  // command error instead of answering false.
  ai.keychain->fail_with("Secret Service: locked");
  EXPECT_EQ(ai.error_of("has_api_key", {{"provider", "openai"}}), "Secret Service: locked");
}

TEST(ApiKeyMigrationTest, LegacyKeyMovesToTheCurrentServiceOnFirstRead) {
  MemoryKeychain keychain;
  ASSERT_TRUE(keychain.set(kLegacyKeyService, "ai-key-anthropic", "sk-old"));
  // The result has two layers: the outer one carries keychain errors, the inner optional is empty
  // when no key exists. Here the entry exists only under kLegacyKeyService, so the read copies it
  // to kKeyService and removes the legacy entry; the second read below then finds it under the
  // current service.
  auto key = read_api_key(keychain, "anthropic");
  ASSERT_TRUE(key && *key);
  EXPECT_EQ(**key, "sk-old");
  EXPECT_EQ(keychain.peek(kKeyService, "ai-key-anthropic"), "sk-old");
  EXPECT_EQ(keychain.peek(kLegacyKeyService, "ai-key-anthropic"), std::nullopt);
  EXPECT_EQ(*read_api_key(keychain, "anthropic"), "sk-old");

  ASSERT_TRUE(keychain.set(kLegacyKeyService, "ai-key-gemini", "g-old"));
  // delete_api_key also removes an entry that exists only under kLegacyKeyService.
  ASSERT_TRUE(delete_api_key(keychain, "gemini"));
  EXPECT_EQ(keychain.peek(kLegacyKeyService, "ai-key-gemini"), std::nullopt);
}

// Unsuffixed entries belong to the active owner. switch_api_keys(keychain, before, after) parks
// each of them under "@before" and turns each "@after" entry into the unsuffixed name, removing
// the suffixed copy. Gemini had only an "@after" entry, so it becomes the active key.
TEST(ApiKeySwitchTest, ParksTheFormerOwnersKeysAndRestoresTheNewOwners) {
  MemoryKeychain keychain;
  const std::string before = "11111111-1111-1111-1111-111111111111", after = "22222222-2222-2222-2222-222222222222";
  ASSERT_TRUE(keychain.set(kKeyService, "ai-key-openai", "sk-a"));
  ASSERT_TRUE(keychain.set(kKeyService, "ai-key-anthropic", "an-a"));
  ASSERT_TRUE(keychain.set(kKeyService, "ai-key-gemini@" + after, "g-b"));

  ASSERT_TRUE(switch_api_keys(keychain, before, after));
  EXPECT_EQ(keychain.peek(kKeyService, "ai-key-openai@" + before), "sk-a");
  EXPECT_EQ(keychain.peek(kKeyService, "ai-key-anthropic@" + before), "an-a");
  EXPECT_EQ(keychain.peek(kKeyService, "ai-key-openai"), std::nullopt);
  EXPECT_EQ(keychain.peek(kKeyService, "ai-key-anthropic"), std::nullopt);
  EXPECT_EQ(keychain.peek(kKeyService, "ai-key-gemini"), "g-b");
  EXPECT_EQ(keychain.peek(kKeyService, "ai-key-gemini@" + after), std::nullopt);

  // And back again, from an unclaimed journal.
  ASSERT_TRUE(switch_api_keys(keychain, "unclaimed", before));
  // Switching from "unclaimed" to before parks the active gemini key under "@unclaimed" and
  // restores openai from its "@before" entry.
  EXPECT_EQ(keychain.peek(kKeyService, "ai-key-openai"), "sk-a");
  EXPECT_EQ(keychain.peek(kKeyService, "ai-key-gemini@unclaimed"), "g-b");
}

// api_key_entry returns an expected entry that fails for providers without a key; "chatgpt" gets
// its own entry name. account_api_key_entry returns the entry directly, appending "@" and the
// owner.
TEST(ApiKeyEntryTest, EntryNames) {
  EXPECT_EQ(api_key_entry(kKeyService, "chatgpt")->name, "ai-key-chatgpt");
  EXPECT_EQ(api_key_entry(kKeyService, "local").error(), "unknown provider: local");
  EXPECT_EQ(account_api_key_entry("openai", "unclaimed").name, "ai-key-openai@unclaimed");
}

// The desktop's keyring for real: run the tests through scripts/with-keyring.
TEST(SecretServiceApiKeysTest, MigratesAndMovesKeysInTheRealKeyring) {
  // The probe reads an entry named with the process id; a failed read means no Secret Service
  // answers, while an absent value still counts as a working keyring.
  SecretServiceKeychain keychain;
  auto probe = keychain.get(kKeyService, "probe-" + std::to_string(::getpid()));
  if (!probe) GTEST_SKIP() << "No Secret Service on the session bus (" << probe.error() << ")";
  // The owner name includes the process id so that runs in parallel or left-over entries from
  // earlier runs do not collide.
  const std::string owner = "unclaimed-test-" + std::to_string(::getpid());

  // A legacy entry is written first so that the read below has to migrate it.
  ASSERT_TRUE(keychain.set(kLegacyKeyService, "ai-key-chatgpt", "sk-legacy"));
  auto key = read_api_key(keychain, "chatgpt");
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(*key, "sk-legacy");
  // get also returns an expected optional; after migration the legacy entry is gone.
  EXPECT_EQ(*keychain.get(kLegacyKeyService, "ai-key-chatgpt"), std::nullopt);

  // Moving the current entry to the owner's entry leaves no active chatgpt key, as has_api_key
  // confirms.
  ASSERT_TRUE(move_api_key(keychain, *api_key_entry(kKeyService, "chatgpt"), account_api_key_entry("chatgpt", owner)));
  EXPECT_EQ(*has_api_key(keychain, "chatgpt"), false);
  EXPECT_EQ(*keychain.get(kKeyService, "ai-key-chatgpt@" + owner), "sk-legacy");
  // The real keyring keeps entries between runs, so the parked copy is removed here.
  ASSERT_TRUE(keychain.remove(kKeyService, "ai-key-chatgpt@" + owner));
}

}  // namespace
}  // namespace fq::ai
