#pragma once
// The sentences a provider call answers when something goes wrong, and the
// https rule for keys.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http_client.hpp"
#include "platform/utf8_text.hpp"

namespace fq::ai {

// https anywhere, plain http only to a loopback host.
std::expected<void, std::string> check_server_url(std::string_view url);

std::string request_error_message(std::string_view url, const TransportError& failure);
std::string provider_error_message(long status, std::string_view body);

std::expected<std::string, std::string> reply_text_or_unexpected(const std::optional<std::string>& text,
                                                                 std::string_view url,
                                                                 std::string_view body);

}  // namespace fq::ai
