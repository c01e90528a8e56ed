#pragma once
// The failure of every account operation, and how server failure replies map to it.
#include <string>

#include "platform/json.hpp"

namespace fq {

struct AccountError {
  std::string code;     // a fixed camelCase word: offline, server, signedOut ...
  std::string message;  // for logs; the interface shows its own text for the code
};

inline bool operator==(const AccountError& a, const AccountError& b) {
  return a.code == b.code && a.message == b.message;
}

inline const char* kNotConfiguredMessage = "This build has no Supabase project (SUPABASE_URL).";

// {"code": ..., "message": ...}, the error answer of the auth_ commands.
OrderedJson account_error_to_json(const AccountError& error);

// AccountError { code: "…", message: "…" } for log lines.
std::string account_error_debug(const AccountError& error);

// A reply whose status is outside 200 to 299; `body` is JSON null when unreadable.
AccountError map_error_reply(long status, const Json& body);

}  // namespace fq
