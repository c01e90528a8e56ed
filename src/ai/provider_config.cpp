/*
 * Maps provider kinds to and from their lower-case names and reads an AI command's provider record
 * from JSON, turning record-reader failures into argument errors, then rejects keys duplicated in
 * the call's own text.
 */
#include "ai/provider_config.hpp"

#include "ai/record_reader.hpp"
#include "platform/utf8_text.hpp"

namespace fq::ai {

std::string_view kind_name(ProviderKind kind) {
  switch (kind) {
    case ProviderKind::Local: return "local";
    case ProviderKind::OpenAi: return "openai";
    case ProviderKind::ChatGpt: return "chatgpt";
    case ProviderKind::Gemini: return "gemini";
    case ProviderKind::Anthropic: return "anthropic";
  }
  // Reached only for a value outside the enumerators, which is then reported as "local".
  return "local";
}

namespace {

ProviderKind read_kind(const Json& value) {
  const std::string text = expect_text(value);
  // Matching is exact and case-sensitive, so "OpenAI" is refused with the list of accepted names.
  for (ProviderKind kind : {ProviderKind::Local, ProviderKind::OpenAi, ProviderKind::ChatGpt,
                            ProviderKind::Gemini, ProviderKind::Anthropic})
    if (text == kind_name(kind)) return kind;
  throw RecordError("unknown variant `" + shorten_text(text) +
                    "`, expected one of `local`, `openai`, `chatgpt`, `gemini`, `anthropic`");
}

}  // namespace

void from_json(const Json& value, ProviderConfig& config) {
  try {
    const Json& record = expect_record(value, "ProviderConfig");
    config.kind = read_kind(required_field(record, "kind"));
    config.base_url = optional_text_field(record, "baseUrl");
    config.model = text_field(record, "model");
    config.language = optional_text_field(record, "language");
  } catch (const RecordError& e) {
    // Re-thrown as ArgError so callers see one error type for a bad config argument.
    throw ArgError(e.what());
  }
}

ProviderConfig provider_config_arg(const CommandCall& call) {
  auto config = Args(call.name, call.args).get<ProviderConfig>("config");
  refuse_duplicate_keys(call, "config");
  return config;
}

void refuse_duplicate_keys(const CommandCall& call, std::string_view argument) {
  // Skipped when raw_body is set or body is empty, since there is then no member text to scan.
  if (call.raw_body || call.body.empty()) return;
  if (auto key = duplicate_key_in_member(call.body, argument))
    throw ArgError(invalid_args_error(argument, call.name, "duplicate field `" + shorten_text(*key) + "`"));
}

}  // namespace fq::ai
