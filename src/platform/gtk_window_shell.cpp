// The window shell on GTK 3 + WebKitGTK 4.1 + Ayatana AppIndicator + libnotify.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libnotify/notify.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "commands/base/build_settings.h"
#include "commands/base/log.h"
#include "lib/app/graphics_policy.h"
#include "lib/app/own_executable.h"
#include "lib/app/window_shell.h"
#include "lib/bridge/bridge_wire.h"
#include "lib/bridge/frame_guard.h"
#include "lib/bridge/mime_types.h"
#include "lib/bridge/navigation_policy.h"
#include "lib/services/shell_open.h"
#include "platform/page_assets.h"
#include "platform/platform_log.h"

namespace ka {
namespace {

// The process a self-update replaced can be gone a moment before the bus has dropped its
// single-instance name; registering then would hand this instance over to the dead one.
void wait_until_name_released(const std::string& name, int limit_ms) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return;
  // Only the sleeps count towards the limit: 5000 ms allows up to 100 polls, and each bus call can
  // add as much as a second of its own timeout.
  for (int waited = 0; waited < limit_ms; waited += 50) {
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    // A call that fails leaves this FALSE, so a bus that does not answer ends the wait instead of
    // using up the whole limit.
    gboolean owned = FALSE;
    if (reply != nullptr) {
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
    }
    if (!owned) break;
    g_usleep(50 * 1000);
  }
  g_object_unref(bus);
}

constexpr const char* icon_name = "kestrune-manager";

// Takes ownership of a string allocated by GLib and frees it after copying; null becomes an empty
// string.
std::string take_string(char* text) {
  std::string copy = text != nullptr ? text : "";
  g_free(text);
  return copy;
}

// The path is empty when there is no icons folder, so callers test that the icon file exists
// before they hand it to a library.
std::filesystem::path icons_dir() { return program_files("icons").value_or(std::filesystem::path()); }

// Runs one application with one window and one web view. build() must succeed before run_loop(),
// which runs the application object made there; the window itself appears only on the first
// activation, followed by the setup step. GLib callbacks hold this object as a raw pointer, so it
// must stay at its address and outlive them. Widgets are touched on the main thread; quit() and
// post_script() move their work there themselves.
class GtkWindowShell final : public WindowShell {
 public:
  // Automation needs both the launch flag and WEBKIT_INSPECTOR_SERVER in the environment; with
  // only one of them the shell runs as an ordinary instance.
  explicit GtkWindowShell(const LaunchFlags& flags)
      : flags_(flags), automation_(flags.automation && g_getenv("WEBKIT_INSPECTOR_SERVER") != nullptr) {}

  void route_platform_logs() override { route_glib_logs(); }
  void on_setup(std::function<Status()> step) override { setup_ = std::move(step); }
  void on_window_event(std::function<bool(const std::string&, WindowEvent)> handler) override {
    window_handler_ = std::move(handler);
  }
  void use_dispatcher(Dispatcher& dispatcher) override { commands_ = &dispatcher; }

  Status build(const AppSettings& settings) override {
    settings_ = settings;
    g_set_prgname(settings::executable_name);
    g_set_application_name(settings.product_name.c_str());
    // Checked up front so that a bad identifier comes back as a readable error;
    // gtk_application_new accepts only valid ones.
    if (!g_application_id_is_valid(settings.app_identifier.c_str()))
      return fail("invalid application identifier: " + settings.app_identifier);
    // A driven instance, or one whose predecessor has not exited yet, must not hand itself over
    // to a running one.
    auto flags = automation_ || flags_.non_unique ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_FLAGS_NONE;
    // A non-unique instance never claims the bus name, so it has nothing to wait for.
    if (flags_.replaces_instance && flags == G_APPLICATION_FLAGS_NONE)
      wait_until_name_released(settings.app_identifier, 5000);
    app_ = gtk_application_new(settings.app_identifier.c_str(), flags);
    if (app_ == nullptr) return fail("cannot create the application");
    g_signal_connect(app_, "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                       static_cast<GtkWindowShell*>(self)->activated();
                     }),
                     this);
    // "startup" fires once, before the first "activate", so the quit shortcut is in place when the
    // window appears.
    g_signal_connect(app_, "startup", G_CALLBACK(+[](GApplication*, gpointer self) {
                       static_cast<GtkWindowShell*>(self)->add_quit_action();
                     }),
                     this);
    // A session logout or a kill asks politely: end like "Quit".
    for (int signal : {SIGTERM, SIGINT}) {
      // GLib runs this callback from the main loop and not inside the signal handler, so quit()
      // may allocate memory and call GTK. G_SOURCE_CONTINUE keeps the source installed for a
      // repeated signal.
      g_unix_signal_add(
          signal,
          +[](gpointer self) -> gboolean {
            static_cast<GtkWindowShell*>(self)->quit(0);
            return G_SOURCE_CONTINUE;
          },
          this);
    }
    return {};
  }

  int run_loop(std::function<void(RunEvent)> handler) override {
    run_handler_ = std::move(handler);
    // The command line is ours: GApplication sees only the program name.
    char* args[] = {const_cast<char*>(settings::executable_name), nullptr};
    int status = g_application_run(G_APPLICATION(app_), 1, args);
    // A non-zero status given to quit() wins: quit(3) returns 3, while quit(0) leaves the result
    // to GApplication's own status.
    return exit_status_ != 0 ? exit_status_ : status;
  }

  // The label test and the null test together guard the window methods below: a call with another
  // label, before the window exists or after it was destroyed, does nothing.
  bool has_window(const std::string& label) override {
    return label == settings_.window.label && window_ != nullptr;
  }
  void show_window(const std::string& label) override {
    if (has_window(label)) gtk_widget_show(window_);
  }
  void unminimise_window(const std::string& label) override {
    if (has_window(label)) gtk_window_deiconify(GTK_WINDOW(window_));
  }
  void focus_window(const std::string& label) override {
    if (has_window(label)) gtk_window_present(GTK_WINDOW(window_));
  }
  void hide_window(const std::string& label) override {
    if (has_window(label)) gtk_widget_hide(window_);
  }

  Status build_tray(const TraySpec& spec, std::function<void(const std::string&)> on_item) override {
    tray_handler_ = std::move(on_item);
    GtkWidget* menu = gtk_menu_new();
    for (const TrayItem& item : spec.items) {
      GtkWidget* entry = gtk_menu_item_new_with_label(item.text.c_str());
      if (entry == nullptr) return fail("cannot create tray menu item " + item.id);
      // The entry owns this copy of the id and frees it when it is destroyed, so a click still
      // finds it after the spec is gone.
      g_object_set_data_full(G_OBJECT(entry), "ka-item", g_strdup(item.id.c_str()), g_free);
      g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* entry, gpointer self) {
                         auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(entry), "ka-item"));
                         auto* shell = static_cast<GtkWindowShell*>(self);
                         if (id != nullptr && shell->tray_handler_) shell->tray_handler_(id);
                       }),
                       this);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
    }
    // GTK 3 widgets start hidden, and entries that were not shown would be missing from the menu.
    gtk_widget_show_all(menu);
    indicator_ = app_indicator_new(spec.id.c_str(), icon_name, APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (indicator_ == nullptr) return fail("cannot create the tray icon");
    auto icons = icons_dir();
    // The extra search path is set only if the icon file is really there; otherwise the name is
    // looked up in the desktop's icon theme alone.
    if (std::filesystem::exists(icons / (std::string(icon_name) + ".png")))
      app_indicator_set_icon_theme_path(indicator_, icons.c_str());
    app_indicator_set_title(indicator_, spec.tooltip.c_str());
    app_indicator_set_menu(indicator_, GTK_MENU(menu));
    // A new indicator is passive, which hosts normally hide, so this comes last, once icon, title
    // and menu are set.
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    return {};
  }

  // Asks the desktop's StatusNotifierWatcher whether something is there to display tray icons. A
  // missing session bus, a missing watcher, an error and a timeout after one second all count as
  // no. The call blocks its thread while it waits.
  bool tray_host_present() override {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
      g_clear_error(&error);
      return false;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties",
        "Get", g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, &error);
    g_object_unref(bus);
    if (reply == nullptr) {
      g_clear_error(&error);
      return false;
    }
    GVariant* value = nullptr;
    // Unpacking "(v)" yields a new reference to the inner value, so value and reply are each
    // released below.
    g_variant_get(reply, "(v)", &value);
    // The type is tested first because g_variant_get_boolean may only be called on a boolean.
    const bool registered =
        g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    return registered;
  }

  Status notify(const std::string& title, const std::string& body) override {
    // libnotify is initialised on the first notification, so an unavailable service shows up as an
    // error here and not at startup.
    if (!notify_is_initted() && !notify_init(settings::product_name))
      return fail("notification service unavailable");
    auto icon = icons_dir() / (std::string(icon_name) + ".png");
    NotifyNotification* note =
        notify_notification_new(title.c_str(), body.empty() ? nullptr : body.c_str(),
                                std::filesystem::exists(icon) ? icon.c_str() : nullptr);
    GError* error = nullptr;
    gboolean shown = notify_notification_show(note, &error);
    // Releasing our object does not take the notification off the screen; the desktop's
    // notification service displays it on its own.
    g_object_unref(note);
    if (!shown) {
      // The message belongs to the GError, so it is copied before g_clear_error frees it.
      std::string reason = error != nullptr ? error->message : "unknown error";
      g_clear_error(&error);
      return fail(reason);
    }
    return {};
  }

  void quit(int status) override {
    // Heap-allocated because the callback may run after quit() has returned; the unique_ptr inside
    // the callback frees it.
    auto* request = new std::pair<GtkWindowShell*, int>(this, status);
    // A null context means the main one. The callback runs at once if the caller is already on the
    // main thread and is queued otherwise, so any thread may call quit().
    g_main_context_invoke(
        nullptr,
        +[](gpointer data) -> gboolean {
          std::unique_ptr<std::pair<GtkWindowShell*, int>> request(
              static_cast<std::pair<GtkWindowShell*, int>*>(data));
          // Stored before the loop is told to stop, because run_loop() reads it as soon as
          // g_application_run returns.
          request->first->exit_status_ = request->second;
          g_application_quit(G_APPLICATION(request->first->app_));
          return G_SOURCE_REMOVE;
        },
        request);
  }

 private:
  void add_quit_action() {
    GSimpleAction* action = g_simple_action_new("quit", nullptr);
    g_signal_connect(action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer self) {
                       static_cast<GtkWindowShell*>(self)->quit(0);
                     }),
                     this);
    g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(action));
    // The application's action map holds its own reference, so ours is dropped here.
    g_object_unref(action);
    const char* accels[] = {"<Primary>q", nullptr};
    // The "app." prefix selects actions registered on the application, here the "quit" action just
    // added; the accelerator list must end with a null.
    gtk_application_set_accels_for_action(app_, "app.quit", accels);
  }

  void activated() {
    if (window_ != nullptr) {
      // A second launch of the application reaches the running one as activate.
      if (run_handler_) run_handler_(RunEvent::reopen);
      return;
    }
    // The window exists before the setup step runs, so setup can already find, show or hide it by
    // its label.
    create_main_window();
    if (!setup_) return;
    if (auto done = setup_(); !done) {
      log::error(log::core, "setup failed: " + done.error());
      std::fprintf(stderr, "setup failed: %s\n", done.error().c_str());
      // A failed setup ends the process here; the reason has been written to both the log and
      // stderr by then.
      std::abort();
    }
  }

  WebKitWebContext* create_context() {
    WebKitWebContext* context = webkit_web_context_new();
    // WebKit requires the sandbox choice before the context starts its first web process, so it is
    // made right after the context is created.
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    // One page served from memory and no browsing: no page or memory cache worth keeping.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // Registered before any view exists, since the first load already uses this scheme. The
    // callback needs no shell state, hence the null user data.
    webkit_web_context_register_uri_scheme(
        context, "app", +[](WebKitURISchemeRequest* request, gpointer) { serve_page_file(request); }, nullptr,
        nullptr);
    if (automation_) {
      // Set only for a driven instance; an ordinary one never accepts an automation session.
      webkit_web_context_set_automation_allowed(context, TRUE);
      g_signal_connect(context, "automation-started",
                       G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                         static_cast<GtkWindowShell*>(self)->automation_started(session);
                       }),
                       this);
    }
    return context;
  }

  // Order matters here: the context, the message handler and the injected scripts come first, then
  // the view that uses them, then its settings and signals, and the page is loaded last. Anything
  // connected after the load could miss its first events.
  void create_main_window() {
    const WindowSettings& ws = settings_.window;
    context_ = create_context();
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    add_frame_guard(content);
    // The signal's detail is the handler name, so only posts to that one handler arrive in
    // received().
    g_signal_connect(content, (std::string("script-message-received::") + bridge::handler_name).c_str(),
                     G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result,
                                    gpointer self) { static_cast<GtkWindowShell*>(self)->received(result); }),
                     this);
    // These properties can be set only while the view is being constructed, which is why it is
    // built with g_object_new. The view keeps its own reference to the content manager, so ours is
    // released right after.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                         "user-content-manager", content, "is-controlled-by-automation",
                                         automation_ ? TRUE : FALSE, nullptr));
    g_object_unref(content);
    WebKitSettings* view_settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(view_settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(view_settings, FALSE);
    // One page and no browsing: a cached page would only be memory held for nothing.
    webkit_settings_set_enable_page_cache(view_settings, FALSE);
    // The policy is forced to ALWAYS or NEVER from the probe's result, and the reason is logged so
    // that a rendering problem can be traced to this choice.
    GraphicsChoice graphics = choose_graphics(probe_graphics());
    webkit_settings_set_hardware_acceleration_policy(
        view_settings, graphics.accelerated ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                            : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    log::info(log::core, std::string("accelerated compositing ") + (graphics.accelerated ? "on" : "off") +
                             ": " + graphics.reason);

    // Splits 0xRRGGBB into fractions of one: 0x336699 gives 51/255 = 0.2, 102/255 = 0.4 and
    // 153/255 = 0.6, with full opacity.
    GdkRGBA background = {((ws.background_rgb >> 16) & 0xFF) / 255.0,
                          ((ws.background_rgb >> 8) & 0xFF) / 255.0, (ws.background_rgb & 0xFF) / 255.0, 1.0};
    webkit_web_view_set_background_color(view_, &background);
    g_signal_connect(
        view_, "decide-policy",
        G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer) -> gboolean { return decide_policy(decision, type); }),
        this);
    // Returning null refuses every request by the page to create another web view.
    g_signal_connect(
        view_, "create",
        G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }),
        nullptr);
    g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                       static_cast<GtkWindowShell*>(self)->view_closed();
                     }),
                     this);
    // The view outlives its web process; loading the page again makes WebKit start a new one, with
    // the page's own state lost.
    g_signal_connect(view_, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
                       log::error(log::core, "page process ended (reason " + std::to_string(int(reason)) +
                                                 "); reloading the page");
                       webkit_web_view_load_uri(view, std::string(page_uri).c_str());
                     }),
                     nullptr);

    window_ = gtk_application_window_new(app_);
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_set_title(window, ws.title.c_str());
    gtk_window_set_default_size(window, ws.width, ws.height);
    GdkGeometry hints{};
    hints.min_width = ws.min_width;
    hints.min_height = ws.min_height;
    // GDK_HINT_MIN_SIZE tells GTK to read only the two minimum fields; the zeros in the rest of
    // the struct are ignored.
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    // Window and view get the same colour, so no differently coloured area shows before the page
    // has painted.
    paint_background(window_, ws.background_rgb);
    auto icon = icons_dir() / (std::string(icon_name) + ".png");
    if (std::filesystem::exists(icon)) gtk_window_set_icon_from_file(window, icon.c_str(), nullptr);
    // Returning TRUE stops GTK from destroying the window, which lets the handler hide it instead.
    // With no handler set, or when it returns false, the window is destroyed as usual.
    g_signal_connect(
        window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
          auto* shell = static_cast<GtkWindowShell*>(self);
          return shell->window_handler_ &&
                 shell->window_handler_(shell->settings_.window.label, WindowEvent::close_requested);
        }),
        this);
    // The view is a child of the window and goes with it, so both pointers are cleared together.
    // has_window(), received() and flush_scripts() rely on null to notice this.
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       auto* shell = static_cast<GtkWindowShell*>(self);
                       shell->window_ = nullptr;
                       shell->view_ = nullptr;
                     }),
                     this);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    std::string page = std::string(page_origin) + "/" + ws.page;
    webkit_web_view_load_uri(view_, page.c_str());
    // The view is shown even if the window starts hidden, because show_window() later shows only
    // the window itself.
    gtk_widget_show(GTK_WIDGET(view_));
    if (ws.visible) gtk_widget_show(window_);
  }

  // The handler exists only in its own world, and only the main frame gets the relay into it
  // (see frame_guard.h): the signal carries no frame, so the check has to happen in the page.
  static void add_frame_guard(WebKitUserContentManager* content) {
    // A script world has its own JavaScript globals, so scripts in the page's normal world cannot
    // see this handler directly.
    webkit_user_content_manager_register_script_message_handler_in_world(content, bridge::handler_name,
                                                                         bridge::handler_world);
    std::string page_side = bridge::page_handler_script();
    std::string relay = bridge::relay_script();
    // The first script runs in the page's own world and the second in the handler's world. Both
    // are injected at document start, ahead of the page's scripts, and the two null lists place no
    // limit on the address.
    WebKitUserScript* scripts[] = {
        webkit_user_script_new(page_side.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr),
        webkit_user_script_new_for_world(relay.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridge::handler_world,
                                         nullptr, nullptr)};
    for (WebKitUserScript* script : scripts) {
      webkit_user_content_manager_add_script(content, script);
      // The content manager keeps its own reference to each script.
      webkit_user_script_unref(script);
    }
  }

  static void paint_background(GtkWidget* widget, unsigned rgb) {
    char css[64];
    // The mask and %06X always give six digits, so 0x1A2B becomes #001A2B and the text takes 37
    // characters of the 64-byte buffer.
    std::snprintf(css, sizeof css, "window { background-color: #%06X; }", rgb & 0xFFFFFF);
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
  }

  // Answers an "app" request from the files built into the program. The path without its leading
  // slash is the asset name: "/a/b.js" looks up "a/b.js", and "/" or an empty path means
  // "index.html".
  static void serve_page_file(WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::string path =
        webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "";
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    if (path.empty()) path = "index.html";
    // The whole address must pass is_packaged_page before the path is looked up; a refused address
    // and an unknown file end in the same not-found error.
    const page::Asset* asset = is_packaged_page(uri ? uri : "") ? page::find_asset(path) : nullptr;
    if (asset == nullptr) {
      GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not part of the page: %s", path.c_str());
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    std::string type(mime_type_for(path));
    // The stream reads the asset's bytes in place, without a copy and without a free function, so
    // they must outlive the response.
    GInputStream* stream =
        g_memory_input_stream_new_from_data(asset->data, static_cast<gssize>(asset->size), nullptr);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->size));
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    // fetch() reads Content-Type from the headers, not from the response's content type.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    soup_message_headers_append(headers, "Content-Length", std::to_string(asset->size).c_str());
    // This call takes ownership of the headers, so they are not released here, unlike response and
    // stream.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

  static gboolean decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    // Returning FALSE leaves the decision to WebKit's default. Response decisions must leave here
    // because the cast below fits only navigation and new-window decisions.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string uri = raw != nullptr ? raw : "";
    bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    bool link = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    switch (decide_navigation(uri, new_window, link)) {
      case NavigationVerdict::allow:
        webkit_policy_decision_use(decision);
        return TRUE;
      case NavigationVerdict::open_outside:
        webkit_policy_decision_ignore(decision);
        // shell_open applies its own list of address prefixes on top of the verdict. The
        // navigation has been cancelled already, so a failure is only logged and the page stays
        // where it is.
        if (auto opened = shell_open(uri); !opened) log::warn(log::core, opened.error());
        return TRUE;
      case NavigationVerdict::refuse:
        webkit_policy_decision_ignore(decision);
        log::debug(log::core, "navigation refused: " + uri);
        return TRUE;
    }
    return FALSE;
  }

  void automation_started(WebKitAutomationSession* session) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, settings::executable_name);
    webkit_application_info_set_version(info, 0, 4, 3);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // A driving session is given the view that already exists, not a new one; it can be driven
    // because it was constructed with is-controlled-by-automation set.
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                       return static_cast<GtkWindowShell*>(self)->view_;
                     }),
                     this);
  }

  void view_closed() {
    // Only a driving session closes the view; the page itself cannot end the program.
    if (automation_ && window_ != nullptr) gtk_widget_destroy(window_);
  }

  // One post from the page's main frame (the frame guard forwards no other).
  void received(WebKitJavascriptResult* result) {
    // The view's current address is checked for every message, so posts are refused once the view
    // shows anything but the packaged page, or is gone.
    const char* current = view_ != nullptr ? webkit_web_view_get_uri(view_) : nullptr;
    if (current == nullptr || !is_packaged_page(current)) {
      log::warn(log::core, "bridge call refused: it does not come from the packaged page");
      return;
    }
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    std::string text;
    // A string is used as it stands and an object is turned into JSON. Any other type leaves the
    // text empty for parse_call to judge.
    if (jsc_value_is_string(value))
      text = take_string(jsc_value_to_string(value));
    else if (jsc_value_is_object(value))
      text = take_string(jsc_value_to_json(value, 0));
    bridge::Parsed parsed = bridge::parse_call(text);
    if (!parsed.call) {
      // If the id could still be read, the page gets a failure answer and its call does not stay
      // pending; without an id there is nobody to answer, so the error is only logged.
      if (parsed.id)
        post_script(bridge::answer_script(*parsed.id, false, Json(parsed.error)));
      else
        log::warn(log::core, "bridge call dropped: " + parsed.error);
      return;
    }
    bridge::Call& call = *parsed.call;
    if (!first_call_seen_) {
      first_call_seen_ = true;
      log::debug(log::core, "first page call: " + call.cmd);
    }
    // Without a dispatcher each call is still answered, with the same message as for an unknown
    // command.
    if (commands_ == nullptr) {
      post_script(bridge::answer_script(call.id, false, Json(unknown_command_message(call.cmd))));
      return;
    }
    ChannelOpener open_channel = [this](const Json* value) -> std::optional<Channel> {
      auto channel = bridge::channel_id(value);
      if (!channel) return std::nullopt;
      // The channel keeps its own copy of the id but refers to this shell by pointer, so it must
      // not be used after the shell is gone.
      return Channel(
          [this, k = *channel](const Json& message) { post_script(bridge::message_script(k, message)); });
    };
    // Copied because `call` refers to a local of this function, while the reply may arrive after
    // it has returned.
    const std::uint64_t id = call.id;
    commands_->dispatch(call.cmd, call.args, open_channel, [this, id](Reply reply) {
      bool ok = reply.kind == Reply::Kind::ok;
      post_script(bridge::answer_script(id, ok, ok ? reply.value : Json(reply.error)));
    });
  }

  // Answers and messages reach the page in the order posted, from any thread, on the main thread.
  void post_script(const std::string& script) {
    std::lock_guard lock(queue_mutex_);
    // Each script gets its own try block, so one that throws does not stop those queued behind it
    // in the same batch.
    pending_scripts_ += "try{" + script + "}catch(e){console.error(e)}\n";
    // A flush that is already scheduled will pick this script up too: three posts before the loop
    // gets to it make one evaluation.
    if (flush_scheduled_) return;
    flush_scheduled_ = true;
    // The source is attached to the main context whichever thread calls. Default priority replaces
    // the lower idle one, so steady redrawing does not hold answers back.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer self) -> gboolean {
          static_cast<GtkWindowShell*>(self)->flush_scripts();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }

  void flush_scripts() {
    std::string scripts;
    {
      // Taking the text and clearing the flag under one lock means that a later post finds the
      // flag false and schedules its own flush. The lock is released before WebKit is called.
      std::lock_guard lock(queue_mutex_);
      scripts.swap(pending_scripts_);
      flush_scheduled_ = false;
    }
    // Once the window is gone, scripts still queued are dropped.
    if (view_ == nullptr || scripts.empty()) return;
    // The first null selects the page's normal script world, where its own code runs.
    webkit_web_view_evaluate_javascript(
        view_, scripts.c_str(), static_cast<gssize>(scripts.size()), nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer) {
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
          if (value != nullptr) g_object_unref(value);
          if (error != nullptr) {
            log::warn(log::core, std::string("bridge delivery failed: ") + error->message);
            g_error_free(error);
          }
        },
        nullptr);
  }

  LaunchFlags flags_;
  bool automation_;
  AppSettings settings_;
  // Borrowed from the caller of use_dispatcher(), which must keep it alive while the page can send
  // calls.
  Dispatcher* commands_ = nullptr;
  std::function<Status()> setup_;
  std::function<bool(const std::string&, WindowEvent)> window_handler_;
  std::function<void(RunEvent)> run_handler_;
  std::function<void(const std::string&)> tray_handler_;

  GtkApplication* app_ = nullptr;
  // window_ and view_ are null until the first activation and again after the window is destroyed.
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  AppIndicator* indicator_ = nullptr;
  int exit_status_ = 0;
  bool first_call_seen_ = false;

  // Guards the two members below, which any thread may change through post_script().
  std::mutex queue_mutex_;
  std::string pending_scripts_;
  bool flush_scheduled_ = false;
};

}  // namespace

std::unique_ptr<WindowShell> create_window_shell(const LaunchFlags& flags) {
  return std::make_unique<GtkWindowShell>(flags);
}

}  // namespace ka
