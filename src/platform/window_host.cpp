/*
 * Hosts the app in a GTK window with one WebKit view. The page comes from the app's own scheme,
 * files come from "asset", and commands arrive as POST requests on "ipc". run() registers the
 * schemes, fits the window to the screen, shows it, runs the setup hook, loads the page and runs
 * gtk_main until it quits. Command bodies are read without blocking, handed to the RequestHandler,
 * and each answer becomes a scheme response in finish(). post_main and request_restart let other
 * code queue work on the main context or end the loop.
 */
#include "platform/window_host.hpp"

#include <cstdlib>
#include <cstring>
#include <fmt/format.h>
#include <gio/gunixinputstream.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <iostream>
#include <memory>
#include <webkit2/webkit2.h>

#include "platform/stream_read.hpp"
#include "platform/window_fit.hpp"
#include "platform/utf8_text.hpp"

namespace fq {

namespace {

// The environment is read on every call, and only the exact value "1" turns tracing on.
bool trace_commands() {
  const char* value = std::getenv("FERNQUILL_TRACE");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

class WindowHost final : public Host {
 public:
  WindowHost(App& app, const WindowOptions& options)
      : app_(app), options_(options), handler_(app.services(), app.dispatcher(), kAppOrigin) {}

  LoopEnd run();

  void post_main(std::function<void()> work) override {
    // The work is boxed on the heap for GLib. It runs once on the default main context
    // (G_SOURCE_REMOVE), and the destroy notify then deletes the box.
    auto* boxed = new std::function<void()>(std::move(work));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  void request_restart() override {
    // Set before the quit is queued, so run() sees it once gtk_main returns and reports the
    // restart in its LoopEnd.
    restart_ = true;
    post_main([] { gtk_main_quit(); });
  }

  std::expected<void, std::string> set_zoom(std::string_view label, double factor) override {
    // view_ is null before run() creates the view and after the loop ends. In both cases the call
    // answers the same error as an unknown label.
    if (label != app_.context().window.label || view_ == nullptr)
      return std::unexpected(fmt::format("webview not found: {}", shorten_text(label)));
    webkit_web_view_set_zoom_level(view_, factor);
    return {};
  }

 private:
  static void on_app_scheme(WebKitURISchemeRequest* request, gpointer self);
  static void on_ipc_scheme(WebKitURISchemeRequest* request, gpointer self);
  static void on_asset_scheme(WebKitURISchemeRequest* request, gpointer self);
  void with_body(WebKitURISchemeRequest* request, std::string name, WebRequest call, StreamRead read);
  void dispatch(WebKitURISchemeRequest* request, std::string name, WebRequest call);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static gboolean on_first_shown(GtkWidget* window, GdkEvent*, gpointer self);

  void fit_to_screen(GtkWindow* window);

  bool from_main_page(WebKitURISchemeRequest* request) const;
  static void finish(WebKitURISchemeRequest* request, WebResponse response);

  App& app_;
  const WindowOptions& options_;
  // Navigation is allowed only under this origin, and run() replaces it with page_url's origin.
  // Command requests are still checked against kAppOrigin.
  std::string page_origin_ = kAppOrigin;
  RequestHandler handler_;
  WebKitWebView* view_ = nullptr;
  bool restart_ = false;
  // Taken in fit_to_screen and reused when the window is first shown.
  WindowSize work_area_;
};

// The work area of the monitor the window opens on: the primary one, else the first.
WindowSize work_area(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (monitor == nullptr && display != nullptr) monitor = gdk_display_get_monitor(display, 0);
  // No monitor yields 0x0, which fit_window takes as an unknown work area, so the configured sizes
  // stay as they are.
  if (monitor == nullptr) return {};
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return {area.width, area.height};
}

std::string after_origin(const char* uri, std::string_view origin) {
  std::string_view text(uri ? uri : "");
  if (!text.starts_with(origin)) return {};
  text.remove_prefix(origin.size());
  return std::string(text.empty() ? "/" : text);
}

GInputStream* memory_stream(std::string text) {
  // The text moves to the heap and belongs to the GBytes, whose free function deletes it when the
  // last reference goes. The stream holds the bytes after ours is dropped.
  auto* body = new std::string(std::move(text));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer owner) { delete static_cast<std::string*>(owner); },
      body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  return stream;
}

void WindowHost::finish(WebKitURISchemeRequest* request, WebResponse response) {
  // A file is streamed from disk by the web view (read off the main thread),
  // never read whole into memory.
  const int file_fd = response.file ? ::fcntl(response.file->fd, F_DUPFD_CLOEXEC, 3) : -1;
  // A failed duplicate turns the answer into a 500 text. The size is taken after this, so it
  // matches the body actually sent.
  if (response.file && file_fd < 0) response = text_response(500, "The file could not be read");
  const auto size = static_cast<gint64>(response.body_size());
  // The unix stream owns the duplicate descriptor (close-on-exec, at 3 or above) and closes it
  // (TRUE). response.file keeps its own descriptor.
  GInputStream* stream = file_fd >= 0 ? g_unix_input_stream_new(file_fd, TRUE) : memory_stream(std::move(response.body));
  WebKitURISchemeResponse* reply = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    // Content-Type is also set on the response itself. Every header, that one included, goes into
    // the header list.
    if (name == "Content-Type")
      webkit_uri_scheme_response_set_content_type(reply, value.c_str());
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(reply, headers);
  webkit_uri_scheme_request_finish_with_response(request, reply);
  g_object_unref(reply);
  g_object_unref(stream);
}

bool WindowHost::from_main_page(WebKitURISchemeRequest* request) const {
  // A command must come from this window's view, while that view shows a page under kAppOrigin.
  // Its Origin header must be absent or exactly kAppOrigin.
  if (webkit_uri_scheme_request_get_web_view(request) != view_) return false;
  const char* page = webkit_web_view_get_uri(view_);
  if (page == nullptr || !std::string_view(page).starts_with(std::string(kAppOrigin) + "/"))
    return false;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  return origin == nullptr || std::string_view(origin) == kAppOrigin;
}

void WindowHost::on_app_scheme(WebKitURISchemeRequest* request, gpointer self) {
  auto* host = static_cast<WindowHost*>(self);
  std::string path = after_origin(webkit_uri_scheme_request_get_uri(request), kAppOrigin);
  // An empty path means the uri lies outside kAppOrigin.
  if (path.empty()) return finish(request, text_response(404, "Not found"));
  // The web view takes a custom scheme's bytes as they are, with no content
  // coding undone: it gets each file decompressed.
  finish(request, host->handler_.asset(path));
}

void WindowHost::on_asset_scheme(WebKitURISchemeRequest* request, gpointer self) {
  auto* host = static_cast<WindowHost*>(self);
  std::string path = after_origin(webkit_uri_scheme_request_get_uri(request), "asset://localhost/");
  // Files are served only to this window's view. Unlike commands, the page and its origin are not
  // checked.
  if (path.empty() || webkit_uri_scheme_request_get_web_view(request) != host->view_)
    return finish(request, text_response(403, "Forbidden"));
  finish(request, host->handler_.file(path));
}

void WindowHost::on_ipc_scheme(WebKitURISchemeRequest* request, gpointer self) {
  auto* host = static_cast<WindowHost*>(self);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  std::string name = after_origin(webkit_uri_scheme_request_get_uri(request), "ipc://localhost/");
  // The origin check comes before the method check, so preflights from elsewhere are refused too.
  if (!host->from_main_page(request) || name.empty())
    return finish(request, text_response(403, "Forbidden"));
  if (method != nullptr && std::strcmp(method, "OPTIONS") == 0)
    return finish(request, host->handler_.preflight());
  if (method == nullptr || std::strcmp(method, "POST") != 0)
    return finish(request, text_response(405, "Commands are POST requests"));

  WebRequest call{"POST", {}, {}};
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char *key = nullptr, *value = nullptr;
    while (soup_message_headers_iter_next(&iter, &key, &value)) {
      // Header names are lowered. A later header of the same name replaces an earlier one.
      std::string lower(key);
      for (auto& c : lower) c = static_cast<char>(g_ascii_tolower(c));
      call.headers[lower] = value;
    }
  }
  // The query and fragment are cut off the command name.
  name = name.substr(0, name.find_first_of("?#"));
  // A Blob body must never come here: the web view resolves it through a blob
  // registry that only its own processes hold, and this process crashes in the
  // call. The page's bridge sends a Blob's bytes instead.
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (body == nullptr) return host->dispatch(request, std::move(name), std::move(call));
  // The request must live until its body is read. The callback drops this reference after
  // with_body, and dispatch takes its own.
  g_object_ref(request);
  read_stream_async(body, host->options_.max_command_body,
                    [host, request, name = std::move(name), call = std::move(call)](StreamRead read) mutable {
                      host->with_body(request, std::move(name), std::move(call), std::move(read));
                      g_object_unref(request);
                    });
  // read_stream_async holds its own reference to the body until it calls back.
  g_object_unref(body);
}

void WindowHost::with_body(WebKitURISchemeRequest* request, std::string name, WebRequest call, StreamRead read) {
  // A failed read is logged with the shortened name and refused with 400. A body past
  // max_command_body gets 413. Only a whole body is dispatched.
  switch (read.end) {
    case StreamRead::End::Failed:
      std::cerr << "command " << shorten_text(name) << ": its body could not be read: " << read.error << std::endl;
      return finish(request, handler_.refusal(400, "The request body could not be read"));
    case StreamRead::End::TooLarge:
      return finish(request, handler_.refusal(413, "Request body too large"));
    case StreamRead::End::Whole:
      call.body = std::move(read.bytes);
      return dispatch(request, std::move(name), std::move(call));
  }
}

void WindowHost::dispatch(WebKitURISchemeRequest* request, std::string name, WebRequest call) {
  if (trace_commands()) std::cerr << "command " << name << std::endl;
  // The handler may answer after this returns. The reference keeps the request until the callback
  // has finished it.
  g_object_ref(request);
  handler_.command(name, std::move(call), [request](WebResponse response) {
    finish(request, std::move(response));
    g_object_unref(request);
  });
}

gboolean WindowHost::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer self) {
  const std::string& origin = static_cast<WindowHost*>(self)->page_origin_;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A uri must start with the origin plus "/", so one that merely begins with the origin's text,
    // such as a longer host name, is refused. Other decision types fall to WebKit's default.
    if (uri == nullptr || !std::string_view(uri).starts_with(origin + "/")) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

void WindowHost::fit_to_screen(GtkWindow* window) {
  const WindowConfig& config = app_.context().window;
  work_area_ = work_area(window);
  // The frame is not known before the window shows: first the content alone
  // is fitted, then the whole window once it is mapped.
  const WindowFit fit = fit_window({config.width, config.height}, {config.min_width, config.min_height},
                                   work_area_, {});
  // The content size and minimum fit the work area with no frame counted yet.
  gtk_window_set_default_size(window, fit.size.width, fit.size.height);
  GdkGeometry hints{};
  hints.min_width = fit.minimum.width;
  hints.min_height = fit.minimum.height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  // Without a window manager no configure event may come: the map event then tells.
  g_signal_connect(window, "configure-event", G_CALLBACK(on_first_shown), this);
  // Both signals reach one handler, which disconnects both on its first call, so the correction
  // runs once, on whichever event comes first.
  g_signal_connect(window, "map-event", G_CALLBACK(on_first_shown), this);
}

gboolean WindowHost::on_first_shown(GtkWidget* widget, GdkEvent*, gpointer self) {
  auto* host = static_cast<WindowHost*>(self);
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(on_first_shown), self);
  GdkWindow* surface = gtk_widget_get_window(widget);
  if (surface == nullptr) return FALSE;
  GdkRectangle outer{};
  gdk_window_get_frame_extents(surface, &outer);
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
  const WindowConfig& config = host->app_.context().window;
  // The frame is the outer extents less the content size, and is never negative.
  const WindowSize frame{std::max(0, outer.width - width), std::max(0, outer.height - height)};
  const WindowFit fit = fit_window({width, height}, {config.min_width, config.min_height}, host->work_area_, frame);
  // Resizes only when the outer size runs past the work area. With a 1280x720 work area, 1280x720
  // of content and 1280x757 outside, the frame is 0x37 and the content becomes 1280x683.
  if (outer.width > host->work_area_.width || outer.height > host->work_area_.height) {
    GdkGeometry hints{};
    hints.min_width = fit.minimum.width;
    hints.min_height = fit.minimum.height;
    gtk_window_set_geometry_hints(GTK_WINDOW(widget), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_resize(GTK_WINDOW(widget), fit.size.width, fit.size.height);
  }
  if (trace_commands())
    std::cerr << fmt::format("window {}x{} in a work area of {}x{}", outer.width, outer.height,
                             host->work_area_.width, host->work_area_.height)
              << std::endl;
  return FALSE;
}

LoopEnd WindowHost::run() {
  const AppContext& context = app_.context();
  // Attached before anything else, so services reach the host during setup.
  app_.services().attach_host(this);

  WebKitWebContext* web_context = webkit_web_context_new();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  for (const char* scheme : {"fernquill", "ipc", "asset"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(web_context, "fernquill", on_app_scheme, this, nullptr);
  webkit_web_context_register_uri_scheme(web_context, "ipc", on_ipc_scheme, this, nullptr);
  webkit_web_context_register_uri_scheme(web_context, "asset", on_asset_scheme, this, nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  fit_to_screen(GTK_WINDOW(window));
  // The bar stays, with its buttons; only the title text is hidden.
  GtkWidget* bar = gtk_header_bar_new();
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
  gtk_header_bar_set_custom_title(GTK_HEADER_BAR(bar), gtk_label_new(""));
  gtk_window_set_titlebar(GTK_WINDOW(window), bar);
  // After the bar: a title set before it never reaches the window system,
  // which then names the window after the program file.
  gtk_window_set_title(GTK_WINDOW(window), context.window.title.c_str());
  if (context.icon_size > 0 && !context.icon_rgba.empty()) {
    // The pixbuf wraps context.icon_rgba without copying (there is no destroy function), as 8-bit
    // RGBA rows of icon_size * 4 bytes.
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(context.icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                               context.icon_size, context.icon_size,
                                               context.icon_size * 4, nullptr, nullptr);
    gtk_window_set_icon(GTK_WINDOW(window), icon);
    g_object_unref(icon);
  }
  // Closing the window ends gtk_main, and run() then returns.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(web_context));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  if (trace_commands()) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  // Injected into the top frame at document start on every load, before the page's own scripts.
  if (!options_.start_script.empty()) {
    WebKitUserScript* script = webkit_user_script_new(
        options_.start_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view_), script);
    webkit_user_script_unref(script);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view_));
  gtk_widget_show_all(window);

  // The window and its view exist; the hook runs before any command is served.
  if (auto setup = app_.run_setup(); !setup) {
    std::cerr << "Failed to setup app: " << setup.error() << "\n";
    // A failed setup returns code 101 without loading the page or entering the loop.
    return {101, false};
  }
  std::string page = std::string(kAppOrigin) + "/" + context.window.page;
  if (!options_.page_url.empty()) {
    page = options_.page_url;
    const auto path = page.find('/', page.find("://") + 3);
    page_origin_ = page.substr(0, path);
  }
  webkit_web_view_load_uri(view_, page.c_str());
  gtk_main();
  // After the loop the host is detached and view_ is cleared, so set_zoom refuses. The code is 0,
  // and restart_ says whether to restart.
  app_.services().attach_host(nullptr);
  view_ = nullptr;
  return {0, restart_};
}

}  // namespace

LoopEnd run_window_host(App& app, const WindowOptions& options) {
  // Without a display the host ends with code 1 before touching the app.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::cerr << "Fern Quill needs a graphical display.\n";
    return {1, false};
  }
  WindowHost host(app, options);
  return host.run();
}

}  // namespace fq
