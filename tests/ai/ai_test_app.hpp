/*
 * Builds one provider network whose endpoints all sit under a single base URL, then hands it and a
 * shared keychain to a TestApp through its builder callback. Tests call commands by name and can
 * read back failures as text.
 */
#pragma once
// A test application with an in-memory keychain and the providers pointed at
// one fake provider server.
#include <memory>

#include "ai/api_keys.hpp"
#include "ai/request_formats.hpp"
#include "platform/keychain_access.hpp"
#include "support/fake_provider.hpp"
#include "support/test_app.hpp"

namespace fq::testing {

// Given base U, the local default and OpenAI use U/v1, Gemini uses U/v1beta/openai, and Anthropic
// uses bare U. Both timeouts are 1.5 seconds.
inline ai::ProviderNetwork fake_network(const std::string& url) {
  ai::ProviderNetwork network;
  network.local_default = url + "/v1";
  network.openai_base = url + "/v1";
  network.gemini_base = url + "/v1beta/openai";
  network.anthropic_root = url;
  network.model_timeout = std::chrono::milliseconds(1500);
  network.listing_timeout = std::chrono::milliseconds(1500);
  return network;
}

struct AiTestApp {
  // Declared before app, so it is constructed before the builder lambda can read it through this.
  std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
  TestApp app;

  explicit AiTestApp(ai::ProviderNetwork network = {})
      : app([this, network](AppBuilder& builder) {
          builder.manage(std::make_shared<KeychainAccess>(KeychainAccess{keychain}));
          builder.manage(std::make_shared<ai::ProviderNetwork>(network));
        }) {}

  CommandResult call(const std::string& name, Json args = Json::object()) { return app.call(name, std::move(args)); }
  std::string error_of(const std::string& name, Json args) {
    auto result = call(name, std::move(args));
    // A success becomes a marked string with the result JSON, so an assertion on the error text
    // shows what came back.
    if (result) return "(succeeded: " + result->dump() + ")";
    // String errors are returned unquoted; any other error JSON is dumped.
    return result.error().is_string() ? result.error().get<std::string>() : result.error().dump();
  }
};

}  // namespace fq::testing
