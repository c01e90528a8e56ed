#pragma once
// The build settings as the commands read them (shared state). The product
// executable always carries the values compiled in; only the browser host,
// which serves tests and development, may point them at local peers.
#include <string>

namespace fq {

struct BuildSettings {
  std::string account_server_url;
  std::string account_server_key;
  std::string site_base_url;
  std::string support_email;

  static BuildSettings compiled_in();
};

// A development build (its account server is a development server on this
// machine) talks to the one started for this run, at `address`
// ("http://127.0.0.1:<port>", from FERNQUILL_DEV_ACCOUNT_SERVER); any other
// build, or any other address, keeps the settings as they are.
BuildSettings with_development_account_server(BuildSettings settings, const char* address);

}  // namespace fq
