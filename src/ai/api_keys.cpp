/*
 * Keeps provider API keys in the keychain under the current service. The key in use is stored as
 * "ai-key-{kind}", and copies parked per account as "ai-key-{kind}@{account}". `read_api_key`
 * moves a key it finds only under the former service. The account switch moves keys one step at a
 * time through `switch_key_step` and `move_api_key`. `set_aside_keys_in_use` parks keys whose
 * owner is not known under numbered names. The page reaches set, check, delete and the set-aside
 * query through the registered commands, all of which act on the keychain in KeychainAccess.
 */
#include "ai/api_keys.hpp"

#include <fmt/format.h>

#include "ai/key_switch.hpp"
#include "ai/unicode_text.hpp"
#include "platform/keychain_access.hpp"
#include "platform/services.hpp"
#include "platform/utf8_text.hpp"

namespace fq::ai {

std::expected<KeyEntry, std::string> api_key_entry(std::string_view service, std::string_view kind) {
  // Any kind outside the four is an error, with the kind shortened in the message.
  if (kind != "anthropic" && kind != "chatgpt" && kind != "openai" && kind != "gemini")
    return std::unexpected(fmt::format("unknown provider: {}", shorten_text(kind)));
  return KeyEntry{std::string(service), fmt::format("ai-key-{}", kind)};
}

KeyEntry account_api_key_entry(std::string_view kind, std::string_view account) {
  return KeyEntry{kKeyService, fmt::format("ai-key-{}@{}", kind, account)};
}

std::expected<void, std::string> move_api_key(Keychain& keychain, const KeyEntry& source, const KeyEntry& target,
                                              const std::function<void()>& copied) {
  auto secret = keychain.get(source.service, source.name);
  if (!secret) return std::unexpected(secret.error());
  // An absent source writes nothing and removes nothing.
  if (!*secret) return {};
  if (auto written = keychain.set(target.service, target.name, **secret); !written)
    return std::unexpected(written.error());
  if (copied) copied();
  // The remove's own result is the move's result, so a failed delete after a successful write
  // still fails.
  return keychain.remove(source.service, source.name);
}

std::expected<std::optional<std::string>, std::string> read_api_key(Keychain& keychain, std::string_view kind) {
  auto entry = api_key_entry(kKeyService, kind);
  if (!entry) return std::unexpected(entry.error());
  auto current = keychain.get(entry->service, entry->name);
  if (!current) return std::unexpected(current.error());
  // A key under the current service wins; the former service is not read at all then.
  if (*current) return current;

  auto legacy = keychain.get(kLegacyKeyService, entry->name);
  if (!legacy) return std::unexpected(legacy.error());
  // A key missing in both places is an empty optional, not an error.
  if (!*legacy) return std::optional<std::string>{};
  if (auto written = keychain.set(entry->service, entry->name, **legacy); !written)
    return std::unexpected(written.error());
  (void)keychain.remove(kLegacyKeyService, entry->name);
  return legacy;
}

std::expected<void, std::string> set_api_key(Keychain& keychain, std::string_view kind, std::string_view key) {
  // Surrounding whitespace is dropped before both the empty check and the write, so a key of only
  // spaces is refused.
  const std::string trimmed = trim(key);
  if (trimmed.empty()) return std::unexpected(std::string("API key is empty"));
  auto entry = api_key_entry(kKeyService, kind);
  if (!entry) return std::unexpected(entry.error());
  return keychain.set(entry->service, entry->name, trimmed);
}

std::expected<bool, std::string> has_api_key(Keychain& keychain, std::string_view kind) {
  auto key = read_api_key(keychain, kind);
  if (!key) return std::unexpected(key.error());
  return key->has_value();
}

std::expected<void, std::string> delete_api_key(Keychain& keychain, std::string_view kind) {
  // The current service is cleared before the former one; the first failed removal stops the loop
  // and is returned.
  for (const char* service : {kKeyService, kLegacyKeyService}) {
    auto entry = api_key_entry(service, kind);
    if (!entry) return std::unexpected(entry.error());
    if (auto removed = keychain.remove(entry->service, entry->name); !removed)
      return std::unexpected(removed.error());
  }
  return {};
}

KeyMove switch_key_step(std::size_t step, std::string_view previous_owner, std::string_view new_owner) {
  // Worked example: step 0 maps to kind 0 ("openai") and parks the key in use under the previous
  // owner. Step 1 brings the new owner's "openai" key into use. Step 5 maps to 5 / 2 = 2
  // ("chatgpt") and, being odd, brings a key back. The modulo keeps any step number inside the
  // table.
  const char* kind = kKeyedKinds[(step / 2) % std::size(kKeyedKinds)];
  KeyEntry in_use{kKeyService, fmt::format("ai-key-{}", kind)};
  if (step % 2 == 0) return {in_use, account_api_key_entry(kind, previous_owner)};
  return {account_api_key_entry(kind, new_owner), in_use};
}

std::expected<std::vector<std::string>, std::string> set_aside_keys_in_use(Keychain& keychain,
                                                                           const std::function<void()>& copied) {
  // The names tried are "owner-unknown", then "owner-unknown-2" up to "owner-unknown-100".
  constexpr int kNames = 100;
  std::vector<std::string> kinds;
  for (const char* kind : kKeyedKinds) {
    const KeyEntry in_use{kKeyService, fmt::format("ai-key-{}", kind)};
    auto secret = keychain.get(in_use.service, in_use.name);
    if (!secret) return std::unexpected(secret.error());
    if (!*secret) continue;
    bool kept = false;
    for (int n = 1; n <= kNames && !kept; ++n) {
      const KeyEntry aside =
          account_api_key_entry(kind, n == 1 ? std::string(kOwnerUnknown) : fmt::format("{}-{}", kOwnerUnknown, n));
      auto held = keychain.get(aside.service, aside.name);
      if (!held) return std::unexpected(held.error());
      if (*held && **held != **secret) continue;  // another key set aside earlier
      // An empty name gets the copy. A name already holding the same text counts as kept without a
      // write, which is how an earlier cut-short run is ended.
      if (!*held) {
        if (auto written = keychain.set(aside.service, aside.name, **secret); !written)
          return std::unexpected(written.error());
        if (copied) copied();
      }
      kept = true;
    }
    // When all 100 names hold other keys, the kind's key in use is left in place and the whole
    // call fails.
    if (!kept) return std::unexpected(fmt::format("every name for setting aside the {} key is taken", kind));
    if (auto removed = keychain.remove(in_use.service, in_use.name); !removed) return std::unexpected(removed.error());
    // Kinds are answered in kKeyedKinds order; when a later kind fails, the earlier ones stay set
    // aside.
    kinds.emplace_back(kind);
  }
  return kinds;
}

std::expected<void, std::string> switch_api_keys(Keychain& keychain, std::string_view previous_owner,
                                                 std::string_view new_owner) {
  for (std::size_t step = 0; step < kSwitchKeySteps; ++step) {
    const KeyMove move = switch_key_step(step, previous_owner, new_owner);
    // The first failing step stops the loop; the moves already done are not undone.
    if (auto moved = move_api_key(keychain, move.source, move.target); !moved) return moved;
  }
  return {};
}

namespace {

Keychain& keychain_of(Services& services) { return *services.state().get<KeychainAccess>().keychain; }

}  // namespace

void register_key_commands(CommandTable& table) {
  table.add("set_api_key", CommandMode::Sync, [](const CommandCall& call, Services& services) -> CommandResult {
    Args args(call.name, call.args);
    auto provider = args.get<std::string>("provider");
    auto key = args.get<std::string>("key");
    auto stored = set_api_key(keychain_of(services), provider, key);
    if (!stored) return fail(stored.error());
    // The set-aside note for the kind ends only after the key was stored; a failed store leaves
    // it.
    end_set_aside_note(services, provider);
    return ok();
  });
  table.add("has_api_key", CommandMode::Sync, [](const CommandCall& call, Services& services) -> CommandResult {
    auto provider = Args(call.name, call.args).get<std::string>("provider");
    auto found = has_api_key(keychain_of(services), provider);
    if (!found) return fail(found.error());
    return ok(*found);
  });
  table.add("delete_api_key", CommandMode::Sync, [](const CommandCall& call, Services& services) -> CommandResult {
    auto provider = Args(call.name, call.args).get<std::string>("provider");
    auto removed = delete_api_key(keychain_of(services), provider);
    if (!removed) return fail(removed.error());
    end_set_aside_note(services, provider);
    return ok();
  });
  // Whether this start set the kind's key in use aside, its account not known.
  table.add("api_key_set_aside", CommandMode::Sync, [](const CommandCall& call, Services& services) -> CommandResult {
    auto provider = Args(call.name, call.args).get<std::string>("provider");
    // The provider is checked against the four keyed kinds before key_set_aside is asked.
    if (auto entry = api_key_entry(kKeyService, provider); !entry) return fail(entry.error());
    return ok(key_set_aside(services, provider));
  });
}

}  // namespace fq::ai
