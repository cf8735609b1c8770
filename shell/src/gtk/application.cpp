// GTK 3 + WebKitGTK backend of the application shell.
#include "murtavine/shell/application.hpp"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <map>
#include <optional>

#include "gtk/asset_scheme.hpp"
#include "gtk/bridge_scripts.hpp"
#include "gtk/dialogs.hpp"
#include "gtk/gobject_ref.hpp"
#include "gtk/main_loop.hpp"
#include "gtk/window.hpp"
#include "murtavine/json_limits.hpp"
#include "murtavine/shell/deep_link.hpp"
#include "murtavine/shell/launcher.hpp"
#include "murtavine/shell/main_thread.hpp"
#include "murtavine/shell/permissions.hpp"
#include "murtavine/shell/shell_services.hpp"

namespace murtavine::shell {
namespace {

using gtk::adopt;
using gtk::GtkWindowBackend;
using gtk::origin_of;
using gtk::post_to_main_loop;
using nlohmann::json;

// --- the application ----------------------------------------------------------------------

std::string executable_at_start() {
  char buffer[4096];
  // readlink does not add a terminating zero, so the string below is built from the returned
  // length.
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "/proc/self/exe";
  return std::string(buffer, static_cast<std::size_t>(n));
}

// The application object behind each AppHandle: it owns the web context, the windows and the
// runtime, and serves the page's messages. It must be owned by a shared_ptr, because posted tasks
// and replies call shared_from_this() to keep it alive until they have run. The window map has no
// lock, so work from other threads reaches it through post_main.
class GtkApp final : public AppServices, public std::enable_shared_from_this<GtkApp> {
 public:
  GtkApp(Context context, bool automation)
      : context_(std::move(context)),
        paths_(context_.config.identifier),
        automation_(automation),
        runtime_(std::make_unique<ThreadRuntime>(post_to_main_loop)) {}

  // The runtime is stopped before any member is destroyed, while the state its tasks may use still
  // exists.
  ~GtkApp() override { runtime_->shutdown(); }

  // AppServices
  Runtime& runtime() override { return *runtime_; }
  const Paths& paths() const override { return paths_; }
  const Context* context() const override { return &context_; }
  std::optional<Window> window(std::string_view label) override {
    auto it = windows_.find(std::string(label));
    // An entry may still be in the map although its window is gone, so alive() is checked as well
    // as the label.
    if (it == windows_.end() || !it->second->alive()) return std::nullopt;
    return Window(it->second);
  }
  std::vector<Window> windows() override {
    std::vector<Window> out;
    for (auto& [_, w] : windows_)
      if (w->alive()) out.emplace_back(w);
    return out;
  }
  Result<Window> create_window(const WindowConfig& config) override;
  void emit_to_pages(std::string_view event, const nlohmann::ordered_json& payload) override {
    // The event is serialised on the calling thread, so the posted task needs only the text.
    // Invalid UTF-8 in the payload is replaced instead of making dump throw.
    const std::string text = nlohmann::ordered_json{{"event", event}, {"payload", payload}}.dump(
        -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    // Dumping the text a second time turns it into a quoted JavaScript string literal, so no
    // payload content can end the literal and run as code. A page whose receiver is not defined
    // yet skips the call.
    const std::string script =
        "globalThis.__murtavineDeliver && globalThis.__murtavineDeliver(" + json(text).dump() + ")";
    auto self = shared_from_this();
    runtime_->post_main([self, script] {
      for (auto& [label, w] : self->windows_) {
        if (!w->alive() || !self->has_bridge(label)) continue;
        // The address is checked when the script is about to run, not when the event was emitted,
        // since the view may have navigated in between.
        if (origin_of(webkit_web_view_get_uri(w->view())) != kAppOrigin) continue;
        // Runs in the bridge's script world, where the delivery function is looked up. No callback
        // is given, so a failing script goes unreported.
        webkit_web_view_evaluate_javascript(w->view(), script.c_str(), static_cast<gssize>(script.size()),
                                            gtk::kBridgeWorld, nullptr, nullptr, nullptr, nullptr);
      }
    });
  }
  Result<void> open_url(std::string_view url, std::optional<std::string_view> program) override {
    if (!opener_url_allowed(url)) return Failure{not_allowed_message("shell:opener.openUrl")};
    if (!program) return spawn_opener(std::string(url));
    const std::string name(*program);
    // A name starting with a dash is refused before the lookup. The lookup returns a newly
    // allocated path, which is copied and freed before the program is started.
    if (name.empty() || name[0] == '-') return Failure{"invalid program to open the URL with: " + name};
    gchar* found = g_find_program_in_path(name.c_str());
    if (!found) return Failure{"cannot open the URL with " + name + ": program not found"};
    const std::string resolved = found;
    g_free(found);
    return spawn_detached({resolved, std::string(url)});
  }
  Result<void> open_url_and_wait(std::string_view url, std::chrono::milliseconds hand_over) override {
    if (!opener_url_allowed(url)) return Failure{not_allowed_message("shell:opener.openUrl")};
    const std::string target(url);
    if (target.empty() || target[0] == '-') return Failure{"invalid target"};
    return run_until_handed_over({"xdg-open", target}, hand_over);
  }
  Result<void> reveal_item(const std::filesystem::path& path) override {
    std::error_code ec;
    // The error_code overload does not throw; a path that cannot be examined is reported as
    // missing. What opens is the containing folder, not the file itself.
    if (!std::filesystem::exists(path, ec)) return Failure{"no such file: " + path.string()};
    return spawn_opener(path.parent_path().string());
  }
  void save_file_dialog(SaveDialogOptions options,
                        std::function<void(std::optional<std::filesystem::path>)> done) override;
  void message_dialog(std::string title, std::string text, MessageKind kind, std::function<void()> done) override;
  void confirm_dialog(std::string title, std::string text, std::function<void(bool)> done) override;
  Result<void> restart() override;
  void exit(int status) override {
    // The status is stored even when no loop runs, and run() returns it once the loop has ended.
    // gtk_main_quit is only valid inside a running loop, hence the guard.
    exit_status_ = status;
    if (loop_running_) gtk_main_quit();
  }
  Updater* updater() override { return updater_.get(); }
  void listen_deep_links(DeepLinkListener listener) override { deep_link_listeners_.push_back(std::move(listener)); }

  // Building and running.
  Result<void> init(const std::vector<std::string>& args);
  int run();

  // These members are filled in by ApplicationBuilder::build. The services must be set before
  // init(), which consults them for the deep-link step.
  std::vector<PlatformService> services;
  // Stays null unless the Updater service was selected, so callers of updater() must expect null.
  std::unique_ptr<Updater> updater_;
  SetupFn setup;
  AppInvokeHandler invoke;
  std::vector<std::string> args_;
  // Read once at start: after an update renamed a new file over ours, /proc/self/exe names the
  // old, deleted file, and a restart must start the new one.
  std::string executable_ = executable_at_start();

 private:
  friend struct Callbacks;
  // Decides both which window gets the message scripts in create_window and which windows
  // emit_to_pages reaches, so the two stay in step.
  bool has_bridge(const std::string& label) const { return label == "main"; }
  bool has_service(PlatformService s) const { return std::find(services.begin(), services.end(), s) != services.end(); }
  Result<void> spawn_opener(const std::string& target) {
    // The target is the first argument of xdg-open, where a leading dash would be read as an
    // option.
    if (target.empty() || target[0] == '-') return Failure{"invalid target"};
    return spawn_detached({"xdg-open", target});
  }
  // An argv, never a shell: the target is one argument.
  static Result<void> spawn_detached(const std::vector<std::string>& args) {
    // The pointers borrow the strings in args, which outlive the call. The extra slot holds the
    // null that ends the list.
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    GError* error = nullptr;
    // SEARCH_PATH lets a bare name such as "xdg-open" be found. Since DO_NOT_REAP_CHILD is not
    // set, GLib collects the finished child itself and no watch is needed.
    if (!g_spawn_async(
            nullptr, argv.data(), nullptr,
            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
            nullptr, nullptr, nullptr, &error)) {
      // The message is copied before g_clear_error frees it.
      std::string msg = error ? error->message : "failed to start the opener";
      g_clear_error(&error);
      return Failure{msg};
    }
    return {};
  }
  void handle_message(GtkWindowBackend* window, WebKitUserContentManager* manager, JSCValue* value,
                      WebKitScriptMessageReply* reply);
  gboolean decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void on_window_destroyed(const std::string& label);

  // Must stay declared before paths_: members are initialised in declaration order, and paths_ is
  // built from this context's identifier.
  Context context_;
  Paths paths_;
  bool automation_;
  std::unique_ptr<ThreadRuntime> runtime_;
  gtk::Ref<WebKitWebContext> web_context_;
  // Keyed by label. Entries are added by create_window and removed by on_window_destroyed; an
  // empty map while the loop runs ends the program.
  std::map<std::string, std::shared_ptr<GtkWindowBackend>> windows_;
  std::vector<DeepLinkListener> deep_link_listeners_;
  bool loop_running_ = false;
  int exit_status_ = 0;
  std::optional<std::string> startup_link_;
};

// Adapters from GObject signals to member functions: each recovers its object from the untyped
// user data and calls on. It is a friend of GtkApp because the signal functions have to reach
// private members.
struct Callbacks {
  static gboolean message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                          gpointer window) {
    auto* w = static_cast<GtkWindowBackend*>(window);
    // The signal's user data is already taken by the window, so the application is read from the
    // manager, where create_window stored it under the same key.
    auto* app = static_cast<GtkApp*>(g_object_get_data(G_OBJECT(manager), "murtavine-app"));
    app->handle_message(w, manager, value, reply);
    return TRUE;
  }
  static gboolean policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                         gpointer self) {
    return static_cast<GtkApp*>(self)->decide_policy(view, decision, type);
  }
  static WebKitWebView* automation_view(WebKitAutomationSession*, gpointer self) {
    auto* app = static_cast<GtkApp*>(self);
    auto it = app->windows_.find("main");
    // An automation session is given the existing main view rather than a new one. Before that
    // window exists, or after it has closed, there is nothing to offer.
    if (it == app->windows_.end() || !it->second->alive()) return nullptr;
    return it->second->view();
  }
  static void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    auto* app = static_cast<GtkApp*>(self);
    const auto info = adopt(webkit_application_info_new());
    webkit_application_info_set_name(info.get(), app->context_.config.product_name.c_str());
    const auto& v = app->context_.package.version;
    webkit_application_info_set_version(info.get(), static_cast<guint64>(v.major), static_cast<guint64>(v.minor),
                                        static_cast<guint64>(v.patch));
    webkit_automation_session_set_application_info(session, info.get());
    g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), self);
  }
};

// Prepares everything that must exist before the first window: GTK, the storage folders, the web
// context and the app scheme. Nothing is shown yet; windows are created in the first turn of
// run(). An early failure is returned to build(), which then yields no application.
Result<void> GtkApp::init(const std::vector<std::string>& args) {
  args_ = args;
  // Unlike gtk_init, this variant returns false when no display can be opened instead of ending
  // the process.
  if (!gtk_init_check(nullptr, nullptr)) return Failure{"cannot open a display (GTK failed to initialise)"};

  // The page's storage lives in the application's data folder, so sessions survive restarts.
  ASSIGN_OR_RETURN(const auto data, paths_.app_data_dir());
  ASSIGN_OR_RETURN(const auto cache, paths_.app_cache_dir());
  // Kept in named strings because the call below takes raw pointers into them.
  const auto data_dir = (data / "webview").string();
  const auto cache_dir = (cache / "webview").string();
  const auto manager = adopt(webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                             "base-cache-directory", cache_dir.c_str(), nullptr));
  web_context_ = adopt(webkit_web_context_new_with_website_data_manager(manager.get()));

  // Views created later share this context, so the scheme has to be registered before any of them
  // loads an app address.
  gtk::register_asset_scheme(web_context_.get(), context_.assets);

  if (automation_) {
    webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
    g_signal_connect(web_context_.get(), "automation-started", G_CALLBACK(Callbacks::automation_started), this);
  }

  // The deep-link service keeps the link the process was started with and announces it at once,
  // before any listener exists.
  if (has_service(PlatformService::DeepLink)) {
    startup_link_ = startup_deep_link(args, context_.config.deep_link_schemes);
    if (startup_link_) {
      try {
        // Listeners receive the link as a JSON array holding one string, the same form
        // parse_deep_link_payload reads.
        const auto payload = json::array({*startup_link_}).dump();
        for (auto& l : deep_link_listeners_) l(payload);
      } catch (const std::exception& e) {
        // A listener that throws loses the link but does not stop the start: the link is forgotten
        // and init() still succeeds.
        std::fprintf(stderr, "ignored the start-up link: %s\n", e.what());
        startup_link_.reset();
      }
    }
  }
  return {};
}

// Builds the window in a fixed order: scripts and message handler, view, GTK window, backend,
// signals, and only then the page load, so that the bridge and the navigation policy are in place
// for the first page. Size, position and visibility come last. A label can be reused once its
// earlier window is no longer alive.
Result<Window> GtkApp::create_window(const WindowConfig& config) {
  assert_main_thread();
  if (windows_.count(config.label) && windows_[config.label]->alive())
    return Failure{"a window labelled " + config.label + " already exists"};
  const bool bridge = has_bridge(config.label);

  const auto content = adopt(webkit_user_content_manager_new());
  if (bridge) {
    // Limits both scripts to pages of the app's own origin; together with the top-frame flag,
    // embedded frames do not get them. The list must end with a null.
    const char* allow[] = {"app://localhost/*", nullptr};
    const auto isolated = adopt(webkit_user_script_new_for_world(
        gtk::kIsolatedScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        gtk::kBridgeWorld, allow, nullptr));
    const auto page = adopt(webkit_user_script_new(gtk::kPageScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
    webkit_user_content_manager_add_script(content.get(), isolated.get());
    webkit_user_content_manager_add_script(content.get(), page.get());
    // The handler is registered in the bridge's world only, so the page's ordinary scripts cannot
    // post to it directly and have to go through the injected scripts.
    webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), gtk::kBridgeHandler,
                                                                           gtk::kBridgeWorld);
    g_object_set_data(G_OBJECT(content.get()), "murtavine-app", this);
  }

  // The context, content manager and automation flag can only be set while the view is being
  // constructed, which is why g_object_new is used instead of setters.
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(), "user-content-manager",
                                   content.get(), "is-controlled-by-automation", automation_ ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

  auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, config.title.c_str());
  // GTK expects whole logical pixels here, unlike the physical sizes in WindowBackend. A
  // configured 799.6 is rounded to 800.
  gtk_window_set_default_size(window, static_cast<int>(std::lround(config.width)),
                              static_cast<int>(std::lround(config.height)));
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_decorated(window, config.decorations);
  if (!context_.icon.rgba.empty()) {
    const auto bytes = adopt(g_bytes_new(context_.icon.rgba.data(), context_.icon.rgba.size()));
    // Eight bits per channel with alpha makes four bytes per pixel, so a row of a 32 pixel wide
    // icon takes 32 * 4 = 128 bytes. The icon data must therefore hold width * height * 4 bytes.
    const auto pixbuf = adopt(
        gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(context_.icon.width),
                                  static_cast<int>(context_.icon.height), static_cast<int>(context_.icon.width * 4)));
    gtk_window_set_icon(window, pixbuf.get());
  }
  // The container takes over the view's floating reference, so the view is released together with
  // the window.
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  auto backend = std::make_shared<GtkWindowBackend>(config.label, window, view);
  // One limit is enough to set a minimum; the absent one becomes 0. A minimum width of 640 alone
  // gives 640 by 0.
  if (config.min_width || config.min_height)
    backend->set_logical_minimum(static_cast<int>(config.min_width.value_or(0)),
                                 static_cast<int>(config.min_height.value_or(0)));
  windows_[config.label] = backend;
  if (bridge) {
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    // The part after "::" is the signal detail, so only messages sent to this one handler arrive
    // here.
    const std::string signal = std::string("script-message-with-reply-received::") + gtk::kBridgeHandler;
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(Callbacks::message), backend.get());
  }
  g_signal_connect(view, "decide-policy", G_CALLBACK(Callbacks::policy), this);
  // window.close() from the page, or an automation session closing its browsing context.
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer w) { gtk_window_close(GTK_WINDOW(w)); }),
                   window);
  backend->connect_signals();
  // Owns a copy of the label for the destroy handler, because config is only a reference into the
  // caller's data. The closure's notify function deletes it when the handler is released.
  struct DestroyData {
    GtkApp* app;
    std::string label;
  };
  g_signal_connect_data(
      window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer d) {
        auto* data = static_cast<DestroyData*>(d);
        data->app->on_window_destroyed(data->label);
      }),
      new DestroyData{this, config.label}, +[](gpointer d, GClosure*) { delete static_cast<DestroyData*>(d); },
      GConnectFlags{});

  // An address containing "://" is used as it is. Anything else is taken relative to the app's
  // origin, and "settings" and "/settings" lead to the same address because one leading slash is
  // removed.
  std::string url = config.url;
  if (url.find("://") == std::string::npos)
    url = std::string(kAppOrigin) + "/" + (url.starts_with("/") ? url.substr(1) : url);
  webkit_web_view_load_uri(view, url.c_str());

  if (config.center) (void)backend->center();
  if (config.maximized) gtk_window_maximize(window);
  // A window configured as invisible still loads its page and can be shown later. Presenting would
  // itself make a window visible, so it is tied to the visible flag too.
  if (config.visible) gtk_widget_show_all(GTK_WIDGET(window));
  if (config.visible && config.focus) gtk_window_present(window);
  return Window(backend);
}

void GtkApp::on_window_destroyed(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  // This copy keeps the backend alive after the map entry is erased. Handlers hear of the
  // destruction first, while the window can still be found; only then is it marked and removed.
  auto backend = it->second;
  backend->fire(WindowDestroyed{});
  backend->mark_destroyed();
  windows_.erase(it);
  // The program ends when its last window has closed.
  if (windows_.empty() && loop_running_) gtk_main_quit();
}

// Keeps the webview on the app's own content and passes suitable links to the system. Returning
// FALSE leaves the decision to WebKit's default, and returning TRUE says it was made here. A
// redirect by script to a web address is dropped, whereas a user's click on the same address opens
// it outside.
gboolean GtkApp::decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* nav = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(nav);
  // A request without an address becomes an empty string, which is not the app's origin and so is
  // not loaded.
  const std::string uri = webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
  const bool own = origin_of(uri.c_str()) == kAppOrigin;
  const guint modifiers = webkit_navigation_action_get_modifiers(nav);
  const bool ctrl_or_shift = (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
  const bool link_click = webkit_navigation_action_get_navigation_type(nav) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  // Button 0 means no mouse button was involved, as with the keyboard, and 1 is the left button.
  // Middle and right clicks are not passed on.
  const bool primary = webkit_navigation_action_get_mouse_button(nav) <= 1;

  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !ctrl_or_shift &&
      (own || uri.starts_with("about:") || uri.starts_with("blob:app://localhost/") || uri.starts_with("data:")))
    return FALSE;  // our own content (and documents the page makes itself) load normally

  // Everything else stays out of the webview. A user's click on a web, mail or telephone link
  // (a new-window link, or any link with Ctrl or Shift) goes to the system's handler.
  webkit_policy_decision_ignore(decision);
  const bool user_link = link_click || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  // The page doing the asking must itself be the app's own. With Ctrl held, a link within the app
  // reaches this point as well, but its scheme is not on the opener's list, so nothing opens.
  if (user_link && primary && has_service(PlatformService::Opener) && opener_url_allowed(uri) &&
      origin_of(webkit_web_view_get_uri(view)) == kAppOrigin)
    (void)open_url(uri, std::nullopt);
  return TRUE;
}

// Checks a message step by step, namely depth, shape and origin, and then routes it by its prefix
// to the shell services or to the application's own handler. Each rejection goes through a Reply,
// so the page's pending call is answered and not left waiting.
void GtkApp::handle_message(GtkWindowBackend* window, WebKitUserContentManager*, JSCValue* value,
                            WebKitScriptMessageReply* reply) {
  // The answer travels back as an envelope text; the page's shim unwraps it.
  // The references move into the task that answers, so they are dropped on the main thread.
  auto self = shared_from_this();
  // The sink holds strong references to the script context and the reply, because the answer may
  // come long after this function has returned. It moves them out when called, so it can answer
  // only once.
  ReplySink sink = [self, js = gtk::Ref<JSCContext>::share(jsc_value_get_context(value)),
                    reply = gtk::Ref<WebKitScriptMessageReply>::share(reply)](bool ok,
                                                                              nlohmann::ordered_json v) mutable {
    // Ordered: records reach the page with their fields in declaration order.
    nlohmann::ordered_json envelope = ok ? nlohmann::ordered_json{{"ok", true}, {"value", std::move(v)}}
                                         : nlohmann::ordered_json{{"ok", false}, {"error", std::move(v)}};
    // The text is made on the answering thread; the JavaScript value is created only in the posted
    // task, as script objects belong to the main thread.
    std::string text = envelope.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    self->runtime_->post_main([js = std::move(js), reply = std::move(reply), text = std::move(text)] {
      const auto answer = adopt(jsc_value_new_string(js.get(), text.c_str()));
      webkit_script_message_reply_return_value(reply.get(), answer.get());
    });
  };

  // Only the top frame of our own origin has the bridge; re-check the view all the same.
  const std::string origin = window->alive() ? origin_of(webkit_web_view_get_uri(window->view())) : "";
  // A message that is not a string leaves this null; the parsed message is then null too and is
  // rejected below as invalid.
  char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  // Depth is measured on the raw text, before a tree is built from it, so a deeply nested message
  // is refused without being parsed.
  const bool within_limit = text == nullptr || json_depth_within(text);
  // Ordered, so that arguments passed on as they are keep the page's key order.
  nlohmann::ordered_json message =
      text && within_limit ? nlohmann::ordered_json::parse(text, nullptr, false) : nlohmann::ordered_json();
  // Freed only after parsing, which reads it. The parser is told not to throw, and malformed text
  // gives a value that fails the object test below.
  g_free(text);
  if (!within_limit) {
    Reply(std::move(sink))
        .reject("invalid IPC message: nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    return;
  }
  if (!message.is_object() || !message.contains("command") || !message["command"].is_string()) {
    Reply(std::move(sink)).reject("invalid IPC message");
    return;
  }
  std::string command = message["command"].get<std::string>();
  // A command sent without arguments is treated as if it had sent an empty object.
  nlohmann::ordered_json args =
      message.contains("args") ? std::move(message["args"]) : nlohmann::ordered_json::object();
  // Made before the origin test so that the refusal can name the command. The string is copied
  // here because the routing below still needs it.
  Reply answer(std::move(sink), command);
  if (origin != kAppOrigin) {
    answer.reject(not_allowed_message(command));
    return;
  }
  if (command.starts_with(kShellServicePrefix)) {
    serve_shell_call(AppHandle(self), context_, ShellCall{window->label(), origin, command, std::move(args)},
                     std::move(answer));
    return;
  }
  // Without an application handler, a command outside the shell prefix gets the same answer as an
  // unknown command.
  if (!invoke) {
    answer.reject(command_not_found_message(command));
    return;
  }
  invoke(AppHandle(self), Invocation{std::move(command), std::move(args), window->label(), std::move(answer)});
}

void GtkApp::save_file_dialog(SaveDialogOptions options,
                              std::function<void(std::optional<std::filesystem::path>)> done) {
  // The dialog is attached to the main window when that is alive; otherwise it opens without a
  // parent.
  GtkWindow* parent = nullptr;
  if (auto it = windows_.find("main"); it != windows_.end() && it->second->alive()) parent = it->second->gtk_window();
  gtk::show_save_dialog(parent, std::move(options), std::move(done));
}

void GtkApp::message_dialog(std::string title, std::string text, MessageKind kind, std::function<void()> done) {
  gtk::show_message_dialog(title, text, kind, std::move(done));
}

void GtkApp::confirm_dialog(std::string title, std::string text, std::function<void(bool)> done) {
  gtk::show_confirm_dialog(title, text, std::move(done));
}

Result<void> GtkApp::restart() {
  // The same executable with the same arguments, but never into automation mode.
  std::vector<std::string> argv{executable_};
  for (const auto& a : args_)
    if (a != kAutomationFlag) argv.push_back(a);
  // Holds pointers into the strings of argv, so argv must not be changed from here until the
  // process has been started.
  std::vector<char*> raw;
  raw.reserve(argv.size() + 1);
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  GError* error = nullptr;
  // No PATH search is requested, so the first argument has to be a full path, as the one read at
  // start is. If the start fails, the error is returned and this process carries on; it only
  // leaves once the new one is running.
  if (!g_spawn_async(nullptr, raw.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
    std::string msg = error ? error->message : "failed to restart";
    g_clear_error(&error);
    return Failure{msg};
  }
  exit(0);
  return {};
}

int GtkApp::run() {
  // First turn of the loop: the windows marked for start, then the set-up step.
  auto self = shared_from_this();
  // Posted before the loop starts, so it runs inside gtk_main. The set-up step comes after the
  // windows and can therefore find them by label; a window that fails is logged and the others are
  // still created.
  runtime_->post_main([self] {
    for (const auto& config : self->context_.config.windows) {
      if (!config.create) continue;
      auto w = self->create_window(config);
      if (!w) std::fprintf(stderr, "failed to create window %s: %s\n", config.label.c_str(), w.error().c_str());
    }
    if (self->setup) self->setup(AppHandle(self));
    // With no window open, no destroy signal would ever end the loop, so it is ended here.
    if (self->windows_.empty()) gtk_main_quit();
  });
  loop_running_ = true;
  gtk_main();
  // Cleared before the remaining windows are destroyed, since on_window_destroyed would otherwise
  // call gtk_main_quit with no loop running. The sweep walks a copy of the map because that same
  // function erases entries from the original.
  loop_running_ = false;
  // Windows still open when the loop was asked to end go now.
  for (auto& [_, w] : std::map(windows_))
    if (w->alive()) gtk_widget_destroy(GTK_WIDGET(w->gtk_window()));
  // The runtime is stopped once the windows are gone, and the events still queued in GTK are then
  // handled so that destruction can finish.
  runtime_->shutdown();
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  return exit_status_;
}

// Exposes only the public interface and shares ownership of the GtkApp, so a handle given out
// earlier may keep it alive after this object is gone.
class GtkApplication final : public Application {
 public:
  explicit GtkApplication(std::shared_ptr<GtkApp> app) : app_(std::move(app)) {}
  int run() override { return app_->run(); }
  AppHandle handle() const override { return AppHandle(app_); }

 private:
  std::shared_ptr<GtkApp> app_;
};

}  // namespace

ApplicationBuilder::ApplicationBuilder() = default;
ApplicationBuilder& ApplicationBuilder::service(PlatformService s) {
  services_.push_back(s);
  return *this;
}
ApplicationBuilder& ApplicationBuilder::updater(std::unique_ptr<Updater> u) {
  // Kept here, but build() passes it on only if the Updater service was selected too.
  updater_ = std::move(u);
  return *this;
}
ApplicationBuilder& ApplicationBuilder::setup(SetupFn fn) {
  setup_ = std::move(fn);
  return *this;
}
ApplicationBuilder& ApplicationBuilder::invoke_handler(InvokeHandler handler) {
  // Wraps a handler that does not want the application handle, so both overloads fill the same
  // slot and the one set last is used.
  invoke_ = [h = std::move(handler)](const AppHandle&, Invocation&& call) { h(std::move(call)); };
  return *this;
}
ApplicationBuilder& ApplicationBuilder::invoke_handler(AppInvokeHandler handler) {
  invoke_ = std::move(handler);
  return *this;
}

// Moves the updater, set-up step and handler out of the builder, so a builder is good for one
// application. Everything is attached to the app before init() runs, and an error there drops the
// app and is returned.
Result<std::unique_ptr<Application>> ApplicationBuilder::build(Context context, std::vector<std::string> args) {
  const bool automation = std::find(args.begin(), args.end(), kAutomationFlag) != args.end();
  auto app = std::make_shared<GtkApp>(std::move(context), automation);
  app->services = services_;
  if (std::find(services_.begin(), services_.end(), PlatformService::Updater) != services_.end())
    app->updater_ = std::move(updater_);
  app->setup = std::move(setup_);
  app->invoke = std::move(invoke_);
  // Registers the application's states before init(), and so before the set-up step or any command
  // can ask for them.
  for (auto& add : states_) add(app->states());
  RETURN_IF_ERROR(app->init(args));
  return std::unique_ptr<Application>(std::make_unique<GtkApplication>(std::move(app)));
}

}  // namespace murtavine::shell
