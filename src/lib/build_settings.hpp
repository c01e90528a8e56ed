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

}  // namespace fq
