#pragma once
// While the AI keys of an account switch are not all where they belong (the
// keyring failed part-way; the next start goes on with the move), the keys in
// use may still be the former owner's: for the rest of the run they are
// neither read nor written, and every use of them fails with `reason`.
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace fq {

class Services;

void hold_back_ai_keys(Services& services, std::string reason);

// The kinds whose key in use this start set aside, since no one could tell
// whose it was: the AI card asks for them again. A key saved or removed for
// the kind since ends its note.
struct SetAsideKeys {
  std::mutex mutex;
  std::set<std::string, std::less<>> kinds;
};

void note_set_aside_keys(Services& services, const std::vector<std::string>& kinds);
bool key_set_aside(Services& services, std::string_view kind);
void end_set_aside_note(Services& services, std::string_view kind);

}  // namespace fq
