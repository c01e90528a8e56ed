#pragma once
// The cheap status check of the settings card and the real test request.
#include <cstdint>
#include <expected>
#include <string>

#include "ai/provider_call.hpp"

namespace fq::ai {

// The local server lists the configured model (":latest" accepted).
std::expected<void, std::string> check_model_installed(const ProviderNetwork& network, const ProviderConfig& config);

std::expected<void, std::string> check_ai_server(const ProviderContext& context, const ProviderConfig& config);
// Whole milliseconds the test request took.
std::expected<std::uint64_t, std::string> test_ai_connection(const ProviderContext& context,
                                                             const ProviderConfig& config);

}  // namespace fq::ai
