/*
 * Builds the fixed AppContext of this build. It sets the product name, version and identifier, the
 * main window, a content security policy from the embedded scripts' hashes, the main window's
 * permission table and a 32-pixel icon.
 */
#include "lib/app_context.hpp"

#include "lib/product_icon.hpp"

namespace fq {

Permissions main_window_permissions() {
  Permissions permissions;
  permissions.window_label = "main";
  // Maps each command name to the permission that covers it; granted below lists the permissions
  // this window holds.
  permissions.command_permissions = {
      {"plugin:path|resolve_directory", "core:default"},
      {"plugin:path|join", "core:default"},
      {"plugin:webview|set_webview_zoom", "core:webview:allow-set-webview-zoom"},
      {"plugin:opener|reveal_item_in_dir", "opener:allow-reveal-item-in-dir"},
      {"plugin:opener|open_url", "opener:allow-open-url"},
      {"plugin:opener|open_path", "opener:allow-open-path"},
      {"plugin:sql|load", "sql:default"},
      {"plugin:sql|select", "sql:default"},
      {"plugin:sql|close", "sql:default"},
      {"plugin:sql|execute", "sql:allow-execute"},
  };
  permissions.granted = {"core:default", "core:webview:allow-set-webview-zoom",
                         "opener:allow-reveal-item-in-dir", "sql:default", "sql:allow-execute"};
  return permissions;
}

AppContext make_app_context(const EmbeddedAssets& assets) {
  AppContext context;
  context.product_name = "Fern Quill";
  context.version = "1.4.2";
  context.identifier = kBundleIdentifier;
  context.description =
      "A trading journal for forex and metals traders, with a screenshot timeline.";
  context.window = WindowConfig{"main", "Fern Quill", 1440, 900, 1200, 760, "index.html"};
  context.content_security_policy = build_content_security_policy(assets.script_hashes());
  context.permissions = main_window_permissions();
  context.file_scope_folder = "screenshots";
  const auto icon = product_icon_rgba();
  // The icon bytes are copied into the context, but assets is kept as a pointer, so the
  // EmbeddedAssets passed in must outlive the returned context.
  context.icon_rgba.assign(icon.begin(), icon.end());
  context.icon_size = 32;
  context.assets = &assets;
  return context;
}

}  // namespace fq
