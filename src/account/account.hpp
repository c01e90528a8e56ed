#pragma once
// The signed-in user and the server's token response.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "platform/json.hpp"

namespace fq {

struct Account {
  std::string id;
  std::string email;
  std::optional<std::string> full_name;
};

inline bool operator==(const Account& a, const Account& b) {
  return a.id == b.id && a.email == b.email && a.full_name == b.full_name;
}

// {"id", "email", "fullName"} in this order; fullName null when absent.
OrderedJson account_to_json(const Account& account);

struct Tokens {
  std::string access_token;
  std::string refresh_token;
  std::optional<std::uint64_t> expires_at;
  std::optional<std::uint64_t> expires_in;
  Account account;  // from "user"
};

// The error text names what did not fit.
std::expected<Tokens, std::string> read_tokens(const Json& reply);

// expires_at, else now + expires_in, else now + 3600.
std::uint64_t token_expiry(const Tokens& tokens, std::uint64_t now);

}  // namespace fq
