#pragma once
// While the AI keys of an account switch are not all where they belong (the
// keyring failed part-way; the next start goes on with the move), the keys in
// use may still be the former owner's: for the rest of the run they are
// neither read nor written, and every use of them fails with `reason`.
#include <string>

namespace fq {

class Services;

void hold_back_ai_keys(Services& services, std::string reason);

}  // namespace fq
