#pragma once
// The one way every AI feature talks to a model: dialect and endpoint by
// kind, the key from the keychain, the https rule, one retry without schema.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "ai/provider_config.hpp"
#include "ai/request_formats.hpp"
#include "platform/keychain.hpp"

namespace fq {
class Services;
}

namespace fq::ai {

inline constexpr const char* kIndonesianRider =
    "Language: write every text value in Bahasa Indonesia. Keep common English trading terms as they "
    "are, without translating them: bullish, bearish, sideways, candle, wick, trend, uptrend, downtrend, "
    "support, resistance, breakout, breakdown, pullback, retest, rejection, swing high, swing low, higher "
    "high, lower low, momentum, range, timeframe, EMA, RSI, MACD, ATR, order block, liquidity, supply, "
    "demand, stop loss, take profit, entry, reward:risk. JSON keys and enum values stay in English.";

struct ProviderRequest {
  std::optional<double> temperature;
  ProviderConfig config;
  std::string system;
  std::vector<MessagePart> parts;
  std::optional<Json> schema;
};

// What a call needs of the program: the keychain and where providers live.
struct ProviderContext {
  Keychain& keychain;
  ProviderNetwork network;
};

ProviderContext provider_context(Services& services);

std::string system_prompt_for(const ProviderConfig& config, const std::string& system);

// The reply text, or one sentence for the trader.
std::expected<std::string, std::string> call_provider(const ProviderContext& context, const ProviderRequest& request);

std::expected<Json, std::string> get_provider_json(const ProviderNetwork& network, const std::string& url,
                                                   const HeaderList& headers,
                                                   const std::optional<std::string>& bearer);

}  // namespace fq::ai
