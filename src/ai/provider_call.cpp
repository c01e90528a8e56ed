/*
 * Sends one chat request to the configured model and returns its reply text or a single error
 * sentence. call_provider is the entry point: it checks that a model is chosen, appends the
 * language rider, then picks a dialect by provider kind. A local server is probed at /api/version
 * and gets the /api/chat dialect if it reports a version, otherwise the /chat/completions one;
 * hosted kinds read their key from the keychain first. Every dialect posts through post_json on a
 * fresh client, turns transport, HTTP and parse failures into messages, then pulls the text out of
 * its own reply shape.
 */
#include "ai/provider_call.hpp"

#include <fmt/format.h>

#include "ai/api_keys.hpp"
#include "ai/provider_messages.hpp"
#include "ai/unicode_text.hpp"
#include "platform/http_client.hpp"
#include "platform/keychain_access.hpp"
#include "platform/services.hpp"

namespace fq::ai {

// Keychain access is taken as required from the shared state, while network settings are optional:
// with no ProviderNetwork stored, a default-constructed one is used.
ProviderContext provider_context(Services& services) {
  const ProviderNetwork* network = services.state().try_get<ProviderNetwork>();
  return ProviderContext{*services.state().get<KeychainAccess>().keychain,
                         network ? *network : ProviderNetwork{}};
}

// Only the language "id" changes the prompt: the rider is appended after two newlines, so every
// text value the model writes is asked for in Indonesian.
std::string system_prompt_for(const ProviderConfig& config, const std::string& system) {
  if (!config.indonesian()) return system;
  return system + "\n\n" + kIndonesianRider;
}

namespace {

// Raw HTTP outcome handed back by post_json; the status is not judged there, so each caller
// decides which codes are errors, which lets the chat path see a 400 and retry.
struct Answer {
  long status = 0;
  std::string body;
};

// A new client per request, with both of its time-out options set to the same value.
std::expected<std::shared_ptr<HttpClient>, std::string> client_with(std::chrono::milliseconds timeout) {
  return HttpClient::create(HttpClientOptions{timeout, timeout});
}

std::string json_reader_message(const Json::parse_error& e) {
  std::string message = e.what();
  if (auto end = message.find("] "); message.starts_with("[json.exception") && end != std::string::npos)
    message.erase(0, end + 2);
  return message;
}

std::expected<Json, std::string> parse_body(const std::string& body) {
  try {
    return Json::parse(body);
  } catch (const Json::parse_error& e) {
    return std::unexpected(json_reader_message(e));
  }
}

// POST on a fresh client with the model time-out; a transport failure is
// already worded.
std::expected<Answer, std::string> post_json(const ProviderNetwork& network, const std::string& url,
                                             const Json& body, const HeaderList& extra,
                                             const std::optional<std::string>& bearer) {
  auto client = client_with(network.model_timeout);
  if (!client) return std::unexpected(client.error());
  OutgoingRequest request;
  request.method = "POST";
  request.url = url;
  // Header order: Content-Type first, then the caller's extra headers, then Authorization only
  // when a bearer token is given.
  request.headers.emplace_back("Content-Type", "application/json");
  for (const auto& header : extra) request.headers.push_back(header);
  if (bearer) request.headers.emplace_back("Authorization", "Bearer " + *bearer);
  request.body = body.dump();
  auto reply = (*client)->send_detailed(request);
  // A transport failure is reworded with the URL, while a failure reading the body is passed on as
  // its own text.
  if (!reply) return std::unexpected(request_error_message(url, reply.error()));
  if (reply->body_error) return std::unexpected(*reply->body_error);
  return Answer{reply->status, std::move(reply->body)};
}

// Returns the member only when the value is an object and the member is a string; null, arrays or
// numbers yield nullopt, so lookups on possibly missing parts need no checks of their own.
std::optional<std::string> text_member(const Json& object, const char* name) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::expected<std::string, std::string> openai_compatible_chat(const ProviderContext& context,
                                                               const ProviderConfig& config,
                                                               const std::string& system,
                                                               const std::vector<MessagePart>& parts,
                                                               const std::optional<std::string>& key,
                                                               const std::optional<Json>& schema) {
  const std::string base = chat_base_url(config, context.network);
  // The https rule applies only when a key will be sent; a keyless call skips the check entirely.
  if (key)
    if (auto checked = check_server_url(base); !checked) return std::unexpected(checked.error());
  const std::string url = join_url(base, "/chat/completions");
  auto answer = post_json(context.network, url, openai_chat_body(config.model, system, parts, schema), {}, key);
  if (!answer) return std::unexpected(answer.error());
  // A 400 with a schema triggers exactly one retry without it; the retry's status then meets the
  // same 400-or-more check below, so a second failure reports the second response's body.
  if (answer->status == 400 && schema) {
    // Some compatible servers refuse structured output; ask once without it.
    answer = post_json(context.network, url, openai_chat_body(config.model, system, parts, std::nullopt), {}, key);
    if (!answer) return std::unexpected(answer.error());
  }
  if (answer->status >= 400) return std::unexpected(provider_error_message(answer->status, answer->body));
  auto json = parse_body(answer->body);
  if (!json) return std::unexpected(json.error());
  // message stays a null Json when choices is missing, empty or malformed; text_member on null
  // yields nullopt, so the call ends in the "Unexpected response" error with the raw body.
  Json message;
  if (json->is_object()) {
    auto choices = json->find("choices");
    if (choices != json->end() && choices->is_array() && !choices->empty() && (*choices)[0].is_object()) {
      auto found = (*choices)[0].find("message");
      if (found != (*choices)[0].end()) message = *found;
    }
  }
  // A string refusal member wins over any content and is reported as an error.
  if (auto refusal = text_member(message, "refusal"))
    return std::unexpected(fmt::format("The model declined: {}", *refusal));
  return reply_text_or_unexpected(text_member(message, "content"), url, answer->body);
}

// root carries no path; only this dialect receives the request's optional temperature.
std::expected<std::string, std::string> ollama_chat(const ProviderContext& context, const std::string& root,
                                                    const ProviderRequest& request, const std::string& system) {
  const std::string url = root + "/api/chat";
  auto answer = post_json(context.network, url,
                          ollama_chat_body(request.config.model, system, request.parts, request.schema,
                                           request.temperature),
                          {}, std::nullopt);
  if (!answer) return std::unexpected(answer.error());
  if (answer->status >= 400) return std::unexpected(provider_error_message(answer->status, answer->body));
  auto json = parse_body(answer->body);
  if (!json) return std::unexpected(json.error());
  // done_reason "length" means the reply hit the output limit, so even content that is present is
  // refused as incomplete.
  if (text_member(*json, "done_reason") == std::optional<std::string>("length"))
    return std::unexpected(std::string("The model's reply was cut off before it finished. Try again."));
  std::optional<std::string> content;
  if (json->is_object())
    if (auto message = json->find("message"); message != json->end()) content = text_member(*message, "content");
  return reply_text_or_unexpected(content, url, answer->body);
}

std::expected<std::string, std::string> anthropic_chat(const ProviderContext& context, const ProviderRequest& request,
                                                       const std::string& system) {
  // read_api_key gives an error on keychain failure and an empty optional when no key is stored;
  // both stop the call before any request.
  auto key = read_api_key(context.keychain, "anthropic");
  if (!key) return std::unexpected(key.error());
  if (!*key) return std::unexpected(std::string("Add your Anthropic API key in Settings → AI Provider."));
  const std::string base = chat_base_url(request.config, context.network);
  // Here the URL is always checked, because a key is always sent, through anthropic_headers rather
  // than a bearer token.
  if (auto checked = check_server_url(base); !checked) return std::unexpected(checked.error());
  const std::string url = join_url(base, "/v1/messages");
  auto answer = post_json(context.network, url,
                          anthropic_messages_body(request.config.model, system, request.parts, request.schema),
                          anthropic_headers(request.config.model, **key), std::nullopt);
  if (!answer) return std::unexpected(answer.error());
  if (answer->status >= 400) return std::unexpected(provider_error_message(answer->status, answer->body));
  auto json = parse_body(answer->body);
  if (!json) return std::unexpected(json.error());
  // The max_tokens and refusal stop reasons become errors even when some text arrived.
  auto stop = text_member(*json, "stop_reason");
  if (stop == std::optional<std::string>("max_tokens"))
    return std::unexpected(std::string("The model's reply was cut off (max_tokens)."));
  if (stop == std::optional<std::string>("refusal"))
    return std::unexpected(std::string("The model declined to analyze this chart."));
  // Text blocks are joined in order and other block types skipped; a reply with no text blocks
  // returns an empty string, not an error.
  std::string reply;
  if (json->is_object())
    if (auto content = json->find("content"); content != json->end() && content->is_array())
      for (const Json& block : *content)
        if (text_member(block, "type") == std::optional<std::string>("text"))
          if (auto text = text_member(block, "text")) reply += *text;
  return reply;
}

}  // namespace

// Uses the listing time-out, sends no body and, unlike post_json, treats a status of 400 or more
// as an error itself before parsing.
std::expected<Json, std::string> get_provider_json(const ProviderNetwork& network, const std::string& url,
                                                   const HeaderList& headers,
                                                   const std::optional<std::string>& bearer) {
  auto client = client_with(network.listing_timeout);
  if (!client) return std::unexpected(client.error());
  OutgoingRequest request;
  request.url = url;
  request.headers = headers;
  if (bearer) request.headers.emplace_back("Authorization", "Bearer " + *bearer);
  auto reply = (*client)->send_detailed(request);
  if (!reply) return std::unexpected(request_error_message(url, reply.error()));
  if (reply->body_error) return std::unexpected(*reply->body_error);
  if (reply->status >= 400) return std::unexpected(provider_error_message(reply->status, reply->body));
  return parse_body(reply->body);
}

std::expected<std::string, std::string> call_provider(const ProviderContext& context, const ProviderRequest& request) {
  // A model name of only white space counts as unset and fails before any network use.
  if (trim(request.config.model).empty())
    return std::unexpected(std::string("Choose a model in Settings → AI Provider."));
  const std::string system = system_prompt_for(request.config, request.system);
  switch (request.config.kind) {
    case ProviderKind::Local: {
      // A JSON reply holding a string "version" selects the /api/chat dialect; a failed probe,
      // non-JSON reply or missing version falls back to /chat/completions without a key.
      const std::string root = ollama_root(request.config, context.network);
      auto probe = get_provider_json(context.network, root + "/api/version", {}, std::nullopt);
      if (probe && text_member(*probe, "version")) return ollama_chat(context, root, request, system);
      return openai_compatible_chat(context, request.config, system, request.parts, std::nullopt, request.schema);
    }
    case ProviderKind::Anthropic: return anthropic_chat(context, request, system);
    case ProviderKind::OpenAi:
    case ProviderKind::ChatGpt:
    case ProviderKind::Gemini: {
      // The keychain entry is named by kind_name, e.g. "gemini"; a missing key passes on as
      // nullopt, so the request goes without Authorization and skips the https check.
      auto key = read_api_key(context.keychain, kind_name(request.config.kind));
      if (!key) return std::unexpected(key.error());
      return openai_compatible_chat(context, request.config, system, request.parts, *key, request.schema);
    }
  }
  // Reached only for a kind value outside the enumerators, since every case above returns.
  return std::unexpected(std::string("unknown provider"));
}

}  // namespace fq::ai
