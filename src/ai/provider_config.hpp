#pragma once
// The provider record every AI command carries, and its argument reader.
#include <optional>
#include <string>
#include <string_view>

#include "platform/command.hpp"

namespace fq::ai {

enum class ProviderKind { Local, OpenAi, ChatGpt, Gemini, Anthropic };

std::string_view kind_name(ProviderKind kind);

struct ProviderConfig {
  ProviderKind kind = ProviderKind::Local;
  std::optional<std::string> base_url;
  std::string model;
  std::optional<std::string> language;

  bool indonesian() const { return language && *language == "id"; }
  bool local() const { return kind == ProviderKind::Local; }
};

// Read by field name; throws ArgError with the reader's description.
void from_json(const Json& value, ProviderConfig& config);

// Parsed arguments keep one of two equal keys; the call's own text tells.
void refuse_duplicate_keys(const CommandCall& call, std::string_view argument);

// The `config` argument of an AI command.
ProviderConfig provider_config_arg(const CommandCall& call);

}  // namespace fq::ai
