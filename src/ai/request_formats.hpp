#pragma once
// The three provider dialects: endpoints by kind and the request bodies.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/provider_config.hpp"
#include "platform/json.hpp"

namespace fq::ai {

// One element of the user message: a text, or the base64 text of a JPEG.
struct MessagePart {
  enum class Kind { Text, Image } kind = Kind::Text;
  std::string content;

  static MessagePart text(std::string value) { return {Kind::Text, std::move(value)}; }
  static MessagePart image(std::string base64) { return {Kind::Image, std::move(base64)}; }
};

// Where the providers live and how long a call may take. Shared state when a
// test points the providers elsewhere; the defaults otherwise.
struct ProviderNetwork {
  std::string local_default = "http://127.0.0.1:11434/v1";
  std::string openai_base = "https://api.openai.com/v1";
  std::string gemini_base = "https://generativelanguage.googleapis.com/v1beta/openai";
  std::string anthropic_root = "https://api.anthropic.com";
  std::chrono::milliseconds model_timeout{240000};
  std::chrono::milliseconds listing_timeout{8000};
};

inline constexpr const char* kAnthropicVersion = "2026-10-21";
inline constexpr const char* kAnthropicBeta = "server-side-fallback-2026-07-01";

// The configured base URL of the kind, before any trailing "/" is removed.
std::string chat_base_url(const ProviderConfig& config, const ProviderNetwork& network);
// The base with every trailing "/" removed, then `path`.
std::string join_url(std::string_view base, std::string_view path);
// Ollama's server root: trailing "/" removed, then one trailing "/v1".
std::string ollama_root(const ProviderConfig& config, const ProviderNetwork& network);

bool anthropic_fallback_model(std::string_view model);

Json openai_chat_body(std::string_view model, std::string_view system, const std::vector<MessagePart>& parts,
                      const std::optional<Json>& schema);
Json anthropic_messages_body(std::string_view model, std::string_view system,
                             const std::vector<MessagePart>& parts, const std::optional<Json>& schema);
Json ollama_chat_body(std::string_view model, std::string_view system, const std::vector<MessagePart>& parts,
                      const std::optional<Json>& schema, std::optional<double> temperature);

using HeaderList = std::vector<std::pair<std::string, std::string>>;
HeaderList anthropic_headers(std::string_view model, std::string_view key);

}  // namespace fq::ai
