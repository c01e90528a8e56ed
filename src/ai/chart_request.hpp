#pragma once
// The front half shared by the quick and the deep chart read: the request
// record, the path checks, the image job and the provider call.
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "ai/provider_call.hpp"

namespace fq {
class Services;
}

namespace fq::ai {

struct ChartImage {
  std::string path;  // relative to the screenshots folder
  std::string caption;
};

struct AnalyzeRequest {
  ProviderConfig config;
  std::vector<ChartImage> images;
  std::string prompt;
};

struct DeepReadRequest {
  ProviderConfig config;
  std::vector<ChartImage> images;
  std::string prompt;
  std::vector<std::string> swing_ids;
  std::vector<std::string> zone_ids;
};

void from_json(const Json& value, AnalyzeRequest& request);
void from_json(const Json& value, DeepReadRequest& request);

std::uint32_t max_side_for(const ProviderConfig& config);

// Caption, image, caption, image, ..., prompt.
std::vector<MessagePart> chart_message_parts(const std::vector<ChartImage>& images,
                                             const std::vector<std::string>& jpegs, const std::string& prompt);

// Paths checked, images prepared in one blocking job, one provider call with
// temperature 0.2: the reply text or the first failure's message.
std::expected<std::string, std::string> ask_about_charts(Services& services, const ProviderContext& context,
                                                         const ProviderConfig& config,
                                                         const std::vector<ChartImage>& images,
                                                         const std::string& prompt, const char* system,
                                                         const Json& schema);

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start);

}  // namespace fq::ai
