#pragma once
#include "platform/command.hpp"

namespace fq {

// auth_sign_up ... auth_delete_account.
void register_account_commands(CommandTable& table);

}  // namespace fq
