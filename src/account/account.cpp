/*
 * Turns a token reply's JSON into Tokens, checking each field's presence and type, writes an
 * Account back out as JSON, and works out when tokens expire. The small helpers throw a
 * std::string on bad input. read_tokens catches those and returns the text as an unexpected value,
 * so a malformed reply becomes an error result rather than an exception. token_expiry then uses
 * whichever expiry fields the reply carried.
 */
#include "account/account.hpp"

namespace fq {

namespace {

// Missing keys and keys of the wrong type get different messages, each naming the key and the
// place, e.g. "missing field `id` in user".
std::string required_text(const Json& object, const char* key, const char* where) {
  auto it = object.find(key);
  if (it == object.end()) throw std::string("missing field `") + key + "` in " + where;
  if (!it->is_string()) throw std::string("invalid type for `") + key + "` in " + where + ": expected a string";
  return it->get<std::string>();
}

// An absent or null key gives nullopt. A present value that is not an unsigned integer throws, so
// a negative or fractional number is an error.
std::optional<std::uint64_t> optional_seconds(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_number_unsigned())
    throw std::string("invalid value for `") + key + "`: expected an unsigned integer";
  return it->get<std::uint64_t>();
}

// Never throws. Metadata that is not an object, or a key that is missing or not a string, simply
// gives nullopt.
std::optional<std::string> metadata_text(const Json& metadata, const char* key) {
  if (!metadata.is_object()) return std::nullopt;
  auto it = metadata.find(key);
  if (it == metadata.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

OrderedJson account_to_json(const Account& account) {
  OrderedJson out = OrderedJson::object();
  out["id"] = account.id;
  out["email"] = account.email;
  // An absent name is written as null, so the fullName key is always present in the output.
  out["fullName"] = account.full_name ? OrderedJson(*account.full_name) : OrderedJson(nullptr);
  return out;
}

std::expected<Tokens, std::string> read_tokens(const Json& reply) {
  try {
    if (!reply.is_object()) throw std::string("a token response must be a JSON object");
    Tokens tokens;
    tokens.access_token = required_text(reply, "access_token", "token response");
    tokens.refresh_token = required_text(reply, "refresh_token", "token response");
    tokens.expires_at = optional_seconds(reply, "expires_at");
    tokens.expires_in = optional_seconds(reply, "expires_in");
    auto user = reply.find("user");
    if (user == reply.end()) throw std::string("missing field `user` in token response");
    if (!user->is_object()) throw std::string("invalid type for `user`: expected an object");
    tokens.account.id = required_text(*user, "id", "user");
    auto email = user->find("email");
    // A missing or null email leaves account.email at its default. Only a present, non-string
    // value is an error.
    if (email != user->end() && !email->is_null()) {
      if (!email->is_string()) throw std::string("invalid type for `email` in user: expected a string");
      tokens.account.email = email->get<std::string>();
    }
    // value() falls back to a null Json when user_metadata is absent, and metadata_text turns that
    // into nullopt.
    const Json metadata = user->value("user_metadata", Json());
    tokens.account.full_name = metadata_text(metadata, "full_name");
    // full_name wins. name is read only when full_name is missing or not a string.
    if (!tokens.account.full_name) tokens.account.full_name = metadata_text(metadata, "name");
    return tokens;
  } catch (const std::string& error) {
    return std::unexpected(error);
  }
}

std::uint64_t token_expiry(const Tokens& tokens, std::uint64_t now) {
  // An absolute expires_at is used as is. Otherwise the expiry is now plus expires_in, defaulting
  // to 3600, e.g. now = 1000 with neither field gives 4600.
  if (tokens.expires_at) return *tokens.expires_at;
  return now + tokens.expires_in.value_or(3600);
}

}  // namespace fq
