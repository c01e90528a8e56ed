#pragma once
// Provider API keys in the keychain: one entry per keyed provider kind, parked
// copies per account, and the one-time move from the former service.
#include <cstddef>
#include <expected>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/command.hpp"
#include "platform/keychain.hpp"

namespace fq::ai {

inline constexpr const char* kKeyService = "com.fernquill.journal";
inline constexpr const char* kLegacyKeyService = "com.fernquill.app";

// The kinds with keys, in the order the start-up account switch handles them.
inline constexpr const char* kKeyedKinds[] = {"openai", "anthropic", "chatgpt", "gemini"};

struct KeyEntry {
  std::string service;
  std::string name;
};

// "ai-key-{kind}" under `service`; only the four keyed kinds.
std::expected<KeyEntry, std::string> api_key_entry(std::string_view service, std::string_view kind);
// "ai-key-{kind}@{account}" under the current service; the kind is not checked.
KeyEntry account_api_key_entry(std::string_view kind, std::string_view account);

// Moves the secret: a missing source is success; the source is deleted only
// after the target was written, and a failed delete fails the move, since the
// key would stay readable where it no longer belongs. Running it again after
// a kill part-way ends the same move. `copied` runs between the write and the
// delete.
std::expected<void, std::string> move_api_key(Keychain& keychain, const KeyEntry& source, const KeyEntry& target,
                                              const std::function<void()>& copied = {});

// The kind's key, moving one found only under the former service.
std::expected<std::optional<std::string>, std::string> read_api_key(Keychain& keychain, std::string_view kind);

std::expected<void, std::string> set_api_key(Keychain& keychain, std::string_view kind, std::string_view key);
std::expected<bool, std::string> has_api_key(Keychain& keychain, std::string_view kind);
std::expected<void, std::string> delete_api_key(Keychain& keychain, std::string_view kind);

// After the journal changed owner the keys follow it, one move at a time so
// that the account switch can write down how far it got: step i of
// kSwitchKeySteps parks the key of kind i / 2 in use under the previous owner
// ("unclaimed" when none) when i is even, and brings back the new owner's when
// it is odd.
inline constexpr std::size_t kSwitchKeySteps = 2 * std::size(kKeyedKinds);
struct KeyMove {
  KeyEntry source;
  KeyEntry target;
};
KeyMove switch_key_step(std::size_t step, std::string_view previous_owner, std::string_view new_owner);

// Keys in use whose account is not known (the steps of an account switch
// were lost while keys were still moving) are kept under
// "ai-key-{kind}@owner-unknown", or "-2", "-3" ... when that holds another
// key: neither an account id nor "unclaimed", so no account ever reads them.
inline constexpr const char* kOwnerUnknown = "owner-unknown";

// Sets every key in use aside under those names and answers the kinds it
// found a key for. Nothing is ever replaced, and a run cut short part-way is
// ended by the next: a key already copied is found where it went, by its
// text, and only its entry in use is removed then. `copied` runs between the
// copy and the removal.
std::expected<std::vector<std::string>, std::string> set_aside_keys_in_use(Keychain& keychain,
                                                                           const std::function<void()>& copied = {});

// Every step of the keys' move at once.
std::expected<void, std::string> switch_api_keys(Keychain& keychain, std::string_view previous_owner,
                                                 std::string_view new_owner);

void register_key_commands(CommandTable& table);

}  // namespace fq::ai
