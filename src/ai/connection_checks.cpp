/*
 * Checks whether the configured AI provider answers, at two strengths: check_ai_server makes only
 * a model listing or model lookup request, while test_ai_connection sends a real one-word chat
 * request and times it. For a local server, both first go through check_model_installed, which
 * reads the server's model list and looks for the configured model. Failures are returned as
 * message strings.
 */
#include "ai/connection_checks.hpp"

#include <chrono>
#include <fmt/format.h>

#include "ai/api_keys.hpp"
#include "ai/provider_messages.hpp"
#include "ai/unicode_text.hpp"

namespace fq::ai {

namespace {

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  // An empty pattern would match at every position without advancing, so the text is returned as
  // is. After each replacement the search resumes past the inserted text, so a replacement that
  // contains the pattern is not replaced again.
  if (from.empty()) return text;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// One path segment: everything but the unreserved characters percent-encoded.
std::string path_segment(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    // Bytes are encoded one at a time, so a multibyte character becomes several escapes; the model
    // id "a b/c" becomes "a%20b%2Fc".
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') out += static_cast<char>(c);
    else out += fmt::format("%{:02X}", c);
  }
  return out;
}

// A 404 is recognised only by this message prefix, so the /v1 fallback below depends on the error
// text starting with exactly these words.
bool is_not_found(const std::string& message) { return message.starts_with("Model or endpoint not found (404)"); }

}  // namespace

std::expected<void, std::string> check_model_installed(const ProviderNetwork& network, const ProviderConfig& config) {
  const std::string base =
      config.base_url && !config.base_url->empty() ? *config.base_url : network.local_default;
  const std::string url = join_url(base, "/models");
  auto listing = get_provider_json(network, url, {}, std::nullopt);
  if (!listing && is_not_found(listing.error())) {
    // A server root given without "/v1" lists its models below it.
    const std::string versioned = join_url(base, "/v1/models");
    // The second URL is tried only when the base does not already end in /v1. If that request
    // fails too, the first error is kept.
    if (!join_url(base, "").ends_with("/v1"))
      if (auto second = get_provider_json(network, versioned, {}, std::nullopt)) listing = std::move(second);
  }
  // Error messages name the base the user entered rather than the derived /models URL.
  if (!listing) return std::unexpected(replace_all(listing.error(), url, base));

  std::vector<std::string> ids;
  if (listing->is_object())
    if (auto data = listing->find("data"); data != listing->end() && data->is_array())
      for (const Json& item : *data)
        if (item.is_object())
          if (auto id = item.find("id"); id != item.end() && id->is_string()) ids.push_back(id->get<std::string>());

  const std::string wanted = trim(config.model);
  for (const std::string& id : ids)
    if (id == wanted || id == wanted + ":latest") return {};
  std::string installed;
  for (const std::string& id : ids) installed += (installed.empty() ? "" : ", ") + id;
  if (installed.empty()) installed = "none";
  return std::unexpected(fmt::format(
      "Connected to {}, but the model \"{}\" isn't installed (installed: {}). Run: ollama pull {}", base, wanted,
      installed, wanted));
}

std::expected<void, std::string> check_ai_server(const ProviderContext& context, const ProviderConfig& config) {
  if (trim(config.model).empty()) return std::unexpected(std::string("Choose a model."));
  switch (config.kind) {
    case ProviderKind::Local: return check_model_installed(context.network, config);
    case ProviderKind::OpenAi:
    case ProviderKind::ChatGpt:
    case ProviderKind::Gemini: {
      auto key = read_api_key(context.keychain, kind_name(config.kind));
      if (!key) return std::unexpected(key.error());
      const std::string base = chat_base_url(config, context.network);
      // The URL check runs only when a key is stored and will be sent with the listing request;
      // without a key the listing is still tried.
      if (*key)
        if (auto checked = check_server_url(base); !checked) return checked;
      auto listing = get_provider_json(context.network, join_url(base, "/models"), {}, *key);
      if (!listing) return std::unexpected(listing.error());
      return {};
    }
    case ProviderKind::Anthropic: {
      auto key = read_api_key(context.keychain, "anthropic");
      if (!key) return std::unexpected(key.error());
      if (!*key) return std::unexpected(std::string("Add your Anthropic API key."));
      const std::string base = chat_base_url(config, context.network);
      if (auto checked = check_server_url(base); !checked) return checked;
      // The model id is trimmed and percent-encoded as a single path segment, so a slash in it
      // cannot change the route.
      const std::string url = join_url(base, "/v1/models/") + path_segment(trim(config.model));
      auto record = get_provider_json(context.network, url,
                                      {{"x-api-key", **key}, {"anthropic-version", kAnthropicVersion}}, std::nullopt);
      if (!record) return std::unexpected(record.error());
      return {};
    }
  }
  return {};
}

std::expected<std::uint64_t, std::string> test_ai_connection(const ProviderContext& context,
                                                             const ProviderConfig& config) {
  if (config.local())
    if (auto installed = check_model_installed(context.network, config); !installed)
      return std::unexpected(installed.error());
  // The timer starts after the install check, so only the chat request itself is measured; that
  // request sets no temperature and no schema.
  const auto start = std::chrono::steady_clock::now();
  ProviderRequest request{std::nullopt, config, "You are a helpful assistant.",
                          {MessagePart::text("Reply with the single word OK.")}, std::nullopt};
  auto reply = call_provider(context, request);
  if (!reply) return std::unexpected(reply.error());
  auto elapsed = std::chrono::steady_clock::now() - start;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

}  // namespace fq::ai
