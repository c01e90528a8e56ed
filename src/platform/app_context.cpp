#include "platform/app_context.hpp"

namespace fq {

bool Permissions::allows(std::string_view command) const {
  for (const auto& [name, permission] : command_permissions)
    if (name == command) return granted.contains(permission);
  return false;
}

std::string build_content_security_policy(const std::vector<std::string>& script_hashes) {
  // The loopback origins of the browser host are the page's own origin ('self');
  // the window host reaches commands and files through the ipc: and asset: schemes.
  std::string script_src = "'self' 'wasm-unsafe-eval'";
  for (const auto& hash : script_hashes) script_src += " " + hash;
  return "default-src 'self'; base-uri 'none'; connect-src 'self' ipc:; font-src 'self'; "
         "form-action 'none'; frame-src 'none'; img-src 'self' asset: blob:; "
         "object-src 'none'; script-src " + script_src +
         "; style-src 'self'; worker-src 'self'";
}

}  // namespace fq
