#pragma once
// The application context: everything fixed at build time that the shell needs
// before the first window opens. Immutable for the whole run.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/embedded_assets.hpp"

namespace fq {

struct WindowConfig {
  std::string label;
  std::string title;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  std::string page;  // "index.html"
};

// Plug-in commands the page may call: each names the permission that opens it;
// only the granted permissions open anything.
struct Permissions {
  std::vector<std::pair<std::string, std::string>> command_permissions;  // command → permission
  std::set<std::string> granted;
  std::string window_label;  // the capability's window
  bool allows(std::string_view command) const;
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
  WindowConfig window;
  std::string content_security_policy;
  Permissions permissions;
  std::string file_scope_folder;   // below the application data folder
  std::vector<unsigned char> icon_rgba;  // 32 by 32, rows from the top
  int icon_size = 0;
  const EmbeddedAssets* assets = nullptr;
};

// The policy text: the fixed directives plus the hash source of every script.
std::string build_content_security_policy(const std::vector<std::string>& script_hashes);

}  // namespace fq
