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

#include "gtk/bridge_scripts.hpp"
#include "murtavine/json_limits.hpp"
#include "murtavine/shell/deep_link.hpp"
#include "murtavine/shell/launcher.hpp"
#include "murtavine/shell/permissions.hpp"

namespace murtavine::shell {
namespace {

using nlohmann::json;

// --- main-thread posting ------------------------------------------------------------------

// An exception must not unwind through GLib's C frames (that aborts the program): a task that
// throws is reported and the loop goes on.
gboolean run_posted(gpointer data) {
  try {
    (*static_cast<std::function<void()>*>(data))();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "a main-loop task failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "a main-loop task failed\n");
  }
  return G_SOURCE_REMOVE;
}
void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

void post_to_main_loop(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(fn)), free_posted);
}

std::string origin_of(const char* uri) {
  if (!uri) return {};
  std::string_view u(uri);
  const std::string own = std::string(kAppOrigin) + "/";
  if (u.starts_with(own) || u == kAppOrigin) return std::string(kAppOrigin);
  // Only our origin matters to the checks; anything else is reported as its scheme.
  return std::string(u.substr(0, u.find(':')));
}

class GtkApp;

// --- windows ------------------------------------------------------------------------------

class GtkWindowBackend final : public WindowBackend, public std::enable_shared_from_this<GtkWindowBackend> {
 public:
  GtkWindowBackend(std::string label, GtkWindow* window, WebKitWebView* view)
      : label_(std::move(label)), window_(window), view_(view) {}

  std::string label() const override { return label_; }
  WebKitWebView* view() const { return view_; }
  GtkWindow* gtk_window() const { return window_; }
  bool alive() const { return window_ != nullptr; }
  void mark_destroyed() {
    window_ = nullptr;
    view_ = nullptr;
  }

  int scale() const { return window_ ? gtk_widget_get_scale_factor(GTK_WIDGET(window_)) : 1; }

  Result<Position> outer_position() const override {
    if (!window_) return Failure{"window closed"};
    gint x = 0, y = 0;
    gtk_window_get_position(window_, &x, &y);
    return Position{x * scale(), y * scale()};
  }
  Result<Size> inner_size() const override {
    if (!window_) return Failure{"window closed"};
    gint w = 0, h = 0;
    gtk_window_get_size(window_, &w, &h);
    return Size{static_cast<uint32_t>(w * scale()), static_cast<uint32_t>(h * scale())};
  }
  Result<Size> outer_size() const override {
    if (!window_) return Failure{"window closed"};
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    if (!gdk) return inner_size();
    GdkRectangle r{};
    gdk_window_get_frame_extents(gdk, &r);
    return Size{static_cast<uint32_t>(r.width * scale()), static_cast<uint32_t>(r.height * scale())};
  }
  Result<bool> is_maximized() const override {
    if (!window_) return Failure{"window closed"};
    return static_cast<bool>(gtk_window_is_maximized(window_));
  }
  Result<bool> is_minimized() const override {
    if (!window_) return Failure{"window closed"};
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
  }
  Result<bool> is_visible() const override {
    if (!window_) return Failure{"window closed"};
    return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window_)));
  }
  Result<double> scale_factor() const override {
    if (!window_) return Failure{"window closed"};
    return static_cast<double>(scale());
  }
  Result<std::vector<Monitor>> available_monitors() const override {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return Failure{"no display"};
    std::vector<Monitor> out;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      GdkMonitor* m = gdk_display_get_monitor(display, i);
      const int s = gdk_monitor_get_scale_factor(m);
      GdkRectangle g{}, w{};
      gdk_monitor_get_geometry(m, &g);
      gdk_monitor_get_workarea(m, &w);
      out.push_back(Monitor{{g.x * s, g.y * s},
                            {static_cast<uint32_t>(g.width * s), static_cast<uint32_t>(g.height * s)},
                            {w.x * s, w.y * s},
                            {static_cast<uint32_t>(w.width * s), static_cast<uint32_t>(w.height * s)},
                            static_cast<double>(s)});
    }
    return out;
  }
  Result<void> set_inner_size(Size s) override {
    if (!window_) return Failure{"window closed"};
    if (s.width == 0 || s.height == 0) return Failure{"invalid window size"};
    const int width = std::max(1, static_cast<int>(s.width) / scale());
    const int height = std::max(1, static_cast<int>(s.height) / scale());
    wanted_ = WantedSize{width, height, g_get_monotonic_time() + kSettleMicros, 0, false};
    gtk_window_resize(window_, width, height);
    return {};
  }

  // GTK counts one configure notification per size request. When a size request from a new
  // minimum and this resize are both in flight, a notification the window manager sends on its
  // own can make GTK fall back to the older size right after the new one was reached. For a
  // short while after a resize, a size that strays from the reached one asks for it again.
  void settle_size(int width, int height) {
    if (!wanted_ || !window_) return;
    if (g_get_monotonic_time() > wanted_->until) {
      wanted_.reset();
      return;
    }
    // The window stops at its minimum: a size below it is reached at the minimum.
    const int want_width = std::max(wanted_->width, min_width_), want_height = std::max(wanted_->height, min_height_);
    if (width == want_width && height == want_height) {
      wanted_->reached = true;
      return;
    }
    if (!wanted_->reached || wanted_->retries >= kMaxSettleRetries || gtk_window_is_maximized(window_)) return;
    ++wanted_->retries;
    std::weak_ptr<GtkWindowBackend> weak = weak_from_this();
    post_to_main_loop([weak] {
      auto self = weak.lock();
      if (!self || !self->window_ || !self->wanted_) return;
      // GTK believes its request was answered and would not send it again: ask the window
      // manager directly. The X window may be larger than the inner area (client-side frame).
      GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(self->window_));
      if (!gdk) return;
      gint inner_width = 0, inner_height = 0;
      gtk_window_get_size(self->window_, &inner_width, &inner_height);
      const int extra_width = std::max(0, gdk_window_get_width(gdk) - inner_width);
      const int extra_height = std::max(0, gdk_window_get_height(gdk) - inner_height);
      gdk_window_resize(gdk, std::max(self->wanted_->width, self->min_width_) + extra_width,
                        std::max(self->wanted_->height, self->min_height_) + extra_height);
    });
  }
  Result<void> set_min_inner_size(Size s) override {
    if (!window_) return Failure{"window closed"};
    // The content's size request is the window's minimum inner size.
    set_logical_minimum(static_cast<int>(s.width) / scale(), static_cast<int>(s.height) / scale());
    return {};
  }
  // 0 leaves that side without a minimum.
  void set_logical_minimum(int width, int height) {
    min_width_ = width;
    min_height_ = height;
    gtk_widget_set_size_request(GTK_WIDGET(view_), width ? width : -1, height ? height : -1);
  }
  Result<void> set_outer_position(Position p) override {
    if (!window_) return Failure{"window closed"};
    gtk_window_move(window_, p.x / scale(), p.y / scale());
    return {};
  }
  Result<void> maximize() override {
    return act([](GtkWindow* w) { gtk_window_maximize(w); });
  }
  Result<void> unmaximize() override {
    return act([](GtkWindow* w) { gtk_window_unmaximize(w); });
  }
  Result<void> minimize() override {
    return act([](GtkWindow* w) { gtk_window_iconify(w); });
  }
  Result<void> unminimize() override {
    return act([](GtkWindow* w) { gtk_window_deiconify(w); });
  }
  Result<void> show() override {
    return act([](GtkWindow* w) { gtk_widget_show(GTK_WIDGET(w)); });
  }
  Result<void> hide() override {
    return act([](GtkWindow* w) { gtk_widget_hide(GTK_WIDGET(w)); });
  }
  Result<void> set_focus() override {
    return act([](GtkWindow* w) { gtk_window_present_with_time(w, gtk_get_current_event_time()); });
  }
  Result<void> center() override {
    return act([](GtkWindow* w) {
      GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
      GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
      GdkMonitor* m = gdk ? gdk_display_get_monitor_at_window(display, gdk) : gdk_display_get_primary_monitor(display);
      if (!m) return;
      GdkRectangle area{};
      gdk_monitor_get_workarea(m, &area);
      gint width = 0, height = 0;
      gtk_window_get_size(w, &width, &height);
      gtk_window_move(w, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
    });
  }
  Result<void> start_dragging() override {
    if (!window_) return Failure{"window closed"};
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return Failure{"no pointer to drag with"};
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(window_, 1, x, y, gtk_get_current_event_time());
    return {};
  }
  Result<void> close() override {
    return act([](GtkWindow* w) { gtk_window_close(w); });
  }
  bool is_focused() const override { return window_ && gtk_window_is_active(window_); }
  std::string title() const override {
    const char* t = window_ ? gtk_window_get_title(window_) : nullptr;
    return t ? t : "";
  }
  void on_event(std::function<void(const WindowEvent&)> handler) override { handlers_.push_back(std::move(handler)); }

  void fire(const WindowEvent& e) {
    auto handlers = handlers_;  // a handler may add another
    for (auto& h : handlers) h(e);
  }

  Position last_position{};
  Size last_size{};

 private:
  static constexpr gint64 kSettleMicros = 2'000'000;
  static constexpr int kMaxSettleRetries = 3;
  struct WantedSize {
    int width;
    int height;
    gint64 until;
    int retries;
    bool reached;
  };

  template <class F>
  Result<void> act(F f) {
    if (!window_) return Failure{"window closed"};
    f(window_);
    return {};
  }

  std::string label_;
  GtkWindow* window_;
  WebKitWebView* view_;
  std::vector<std::function<void(const WindowEvent&)>> handlers_;
  std::optional<WantedSize> wanted_;
  int min_width_ = 0;  // logical pixels, 0 = none
  int min_height_ = 0;
};

// --- the application ----------------------------------------------------------------------

std::string executable_at_start() {
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "/proc/self/exe";
  return std::string(buffer, static_cast<std::size_t>(n));
}

class GtkApp final : public AppServices, public std::enable_shared_from_this<GtkApp> {
 public:
  GtkApp(Context context, bool automation)
      : context_(std::move(context)),
        paths_(context_.config.identifier),
        automation_(automation),
        runtime_(std::make_unique<ThreadRuntime>(post_to_main_loop)) {}

  ~GtkApp() override {
    runtime_->shutdown();
    if (web_context_) g_object_unref(web_context_);
  }

  // AppServices
  Runtime& runtime() override { return *runtime_; }
  const Paths& paths() const override { return paths_; }
  const Context* context() const override { return &context_; }
  std::optional<Window> window(std::string_view label) override {
    auto it = windows_.find(std::string(label));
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
    const std::string text = nlohmann::ordered_json{{"event", event}, {"payload", payload}}.dump(
        -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    const std::string script =
        "globalThis.__murtavineDeliver && globalThis.__murtavineDeliver(" + json(text).dump() + ")";
    auto self = shared_from_this();
    runtime_->post_main([self, script] {
      for (auto& [label, w] : self->windows_) {
        if (!w->alive() || !self->has_bridge(label)) continue;
        if (origin_of(webkit_web_view_get_uri(w->view())) != kAppOrigin) continue;
        webkit_web_view_evaluate_javascript(w->view(), script.c_str(), static_cast<gssize>(script.size()),
                                            gtk::kBridgeWorld, nullptr, nullptr, nullptr, nullptr);
      }
    });
  }
  Result<void> open_url(std::string_view url, std::optional<std::string_view> program) override {
    if (!opener_url_allowed(url)) return Failure{not_allowed_message("shell:opener.openUrl")};
    if (!program) return spawn_opener(std::string(url));
    const std::string name(*program);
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
    if (!std::filesystem::exists(path, ec)) return Failure{"no such file: " + path.string()};
    return spawn_opener(path.parent_path().string());
  }
  void save_file_dialog(SaveDialogOptions options,
                        std::function<void(std::optional<std::filesystem::path>)> done) override;
  void message_dialog(std::string title, std::string text, MessageKind kind, std::function<void()> done) override;
  void confirm_dialog(std::string title, std::string text, std::function<void(bool)> done) override;
  Result<void> restart() override;
  void exit(int status) override {
    exit_status_ = status;
    if (loop_running_) gtk_main_quit();
  }
  Updater* updater() override { return updater_.get(); }
  void listen_deep_links(DeepLinkListener listener) override { deep_link_listeners_.push_back(std::move(listener)); }

  // Building and running.
  Result<void> init(const std::vector<std::string>& args);
  int run();

  std::vector<PlatformService> services;
  std::unique_ptr<Updater> updater_;
  SetupFn setup;
  AppInvokeHandler invoke;
  std::vector<std::string> args_;
  // Read once at start: after an update renamed a new file over ours, /proc/self/exe names the
  // old, deleted file, and a restart must start the new one.
  std::string executable_ = executable_at_start();

 private:
  friend struct Callbacks;
  bool has_bridge(const std::string& label) const { return label == "main"; }
  bool has_service(PlatformService s) const { return std::find(services.begin(), services.end(), s) != services.end(); }
  Result<void> spawn_opener(const std::string& target) {
    if (target.empty() || target[0] == '-') return Failure{"invalid target"};
    return spawn_detached({"xdg-open", target});
  }
  // An argv, never a shell: the target is one argument.
  static Result<void> spawn_detached(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    GError* error = nullptr;
    if (!g_spawn_async(
            nullptr, argv.data(), nullptr,
            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
            nullptr, nullptr, nullptr, &error)) {
      std::string msg = error ? error->message : "failed to start the opener";
      g_clear_error(&error);
      return Failure{msg};
    }
    return {};
  }
  void handle_message(GtkWindowBackend* window, WebKitUserContentManager* manager, JSCValue* value,
                      WebKitScriptMessageReply* reply);
  void shell_service(const std::string& window_label, const std::string& origin, const std::string& name,
                     const nlohmann::ordered_json& args, Reply reply);
  void serve_scheme(WebKitURISchemeRequest* request);
  gboolean decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void on_window_destroyed(const std::string& label);

  Context context_;
  Paths paths_;
  bool automation_;
  std::unique_ptr<ThreadRuntime> runtime_;
  WebKitWebContext* web_context_ = nullptr;
  std::map<std::string, std::shared_ptr<GtkWindowBackend>> windows_;
  std::vector<DeepLinkListener> deep_link_listeners_;
  bool loop_running_ = false;
  int exit_status_ = 0;
  std::optional<std::string> startup_link_;
};

struct Callbacks {
  static void scheme(WebKitURISchemeRequest* request, gpointer self) {
    static_cast<GtkApp*>(self)->serve_scheme(request);
  }
  static gboolean message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                          gpointer window) {
    auto* w = static_cast<GtkWindowBackend*>(window);
    auto* app = static_cast<GtkApp*>(g_object_get_data(G_OBJECT(manager), "murtavine-app"));
    app->handle_message(w, manager, value, reply);
    return TRUE;
  }
  static gboolean policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                         gpointer self) {
    return static_cast<GtkApp*>(self)->decide_policy(view, decision, type);
  }
  static gboolean configure(GtkWidget*, GdkEventConfigure*, gpointer window) {
    auto* w = static_cast<GtkWindowBackend*>(window);
    auto pos = w->outer_position();
    auto size = w->inner_size();
    if (size)
      w->settle_size(static_cast<int>(size.value().width) / w->scale(),
                     static_cast<int>(size.value().height) / w->scale());
    if (pos && !(pos.value() == w->last_position)) {
      w->last_position = pos.value();
      w->fire(WindowMoved{pos.value()});
    }
    if (size && !(size.value() == w->last_size)) {
      w->last_size = size.value();
      w->fire(WindowResized{size.value()});
    }
    return FALSE;
  }
  static gboolean delete_event(GtkWidget*, GdkEvent*, gpointer window) {
    static_cast<GtkWindowBackend*>(window)->fire(WindowCloseRequested{});
    return FALSE;  // closing goes on
  }
  static gboolean focus_in(GtkWidget*, GdkEventFocus*, gpointer window) {
    static_cast<GtkWindowBackend*>(window)->fire(WindowFocused{true});
    return FALSE;
  }
  static gboolean focus_out(GtkWidget*, GdkEventFocus*, gpointer window) {
    static_cast<GtkWindowBackend*>(window)->fire(WindowFocused{false});
    return FALSE;
  }
  static WebKitWebView* automation_view(WebKitAutomationSession*, gpointer self) {
    auto* app = static_cast<GtkApp*>(self);
    auto it = app->windows_.find("main");
    if (it == app->windows_.end() || !it->second->alive()) return nullptr;
    return it->second->view();
  }
  static void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    auto* app = static_cast<GtkApp*>(self);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, app->context_.config.product_name.c_str());
    const auto& v = app->context_.package.version;
    webkit_application_info_set_version(info, static_cast<guint64>(v.major), static_cast<guint64>(v.minor),
                                        static_cast<guint64>(v.patch));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), self);
  }
};

Result<void> GtkApp::init(const std::vector<std::string>& args) {
  args_ = args;
  if (!gtk_init_check(nullptr, nullptr)) return Failure{"cannot open a display (GTK failed to initialise)"};

  // The page's storage lives in the application's data folder, so sessions survive restarts.
  ASSIGN_OR_RETURN(const auto data, paths_.app_data_dir());
  ASSIGN_OR_RETURN(const auto cache, paths_.app_cache_dir());
  const auto data_dir = (data / "webview").string();
  const auto cache_dir = (cache / "webview").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);

  webkit_web_context_register_uri_scheme(web_context_, std::string(kAppScheme).c_str(), Callbacks::scheme, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kAppScheme).c_str());

  if (automation_) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(Callbacks::automation_started), this);
  }

  // The deep-link service keeps the link the process was started with and announces it at once,
  // before any listener exists.
  if (has_service(PlatformService::DeepLink)) {
    startup_link_ = startup_deep_link(args, context_.config.deep_link_schemes);
    if (startup_link_) {
      try {
        const auto payload = json::array({*startup_link_}).dump();
        for (auto& l : deep_link_listeners_) l(payload);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "ignored the start-up link: %s\n", e.what());
        startup_link_.reset();
      }
    }
  }
  return {};
}

Result<Window> GtkApp::create_window(const WindowConfig& config) {
  if (windows_.count(config.label) && windows_[config.label]->alive())
    return Failure{"a window labelled " + config.label + " already exists"};
  const bool bridge = has_bridge(config.label);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (bridge) {
    const char* allow[] = {"app://localhost/*", nullptr};
    WebKitUserScript* isolated = webkit_user_script_new_for_world(
        gtk::kIsolatedScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        gtk::kBridgeWorld, allow, nullptr);
    WebKitUserScript* page = webkit_user_script_new(gtk::kPageScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, isolated);
    webkit_user_content_manager_add_script(content, page);
    webkit_user_script_unref(isolated);
    webkit_user_script_unref(page);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, gtk::kBridgeHandler,
                                                                           gtk::kBridgeWorld);
    g_object_set_data(G_OBJECT(content), "murtavine-app", this);
  }

  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager", content,
                                   "is-controlled-by-automation", automation_ ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

  auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(std::lround(config.width)),
                              static_cast<int>(std::lround(config.height)));
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_decorated(window, config.decorations);
  if (!context_.icon.rgba.empty()) {
    auto* bytes = g_bytes_new(context_.icon.rgba.data(), context_.icon.rgba.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(context_.icon.width),
                                  static_cast<int>(context_.icon.height), static_cast<int>(context_.icon.width * 4));
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(bytes);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  auto backend = std::make_shared<GtkWindowBackend>(config.label, window, view);
  if (config.min_width || config.min_height)
    backend->set_logical_minimum(static_cast<int>(config.min_width.value_or(0)),
                                 static_cast<int>(config.min_height.value_or(0)));
  windows_[config.label] = backend;
  if (bridge) {
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    const std::string signal = std::string("script-message-with-reply-received::") + gtk::kBridgeHandler;
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(Callbacks::message), backend.get());
  }
  g_signal_connect(view, "decide-policy", G_CALLBACK(Callbacks::policy), this);
  // window.close() from the page, or an automation session closing its browsing context.
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer w) { gtk_window_close(GTK_WINDOW(w)); }),
                   window);
  g_signal_connect(window, "configure-event", G_CALLBACK(Callbacks::configure), backend.get());
  g_signal_connect(window, "delete-event", G_CALLBACK(Callbacks::delete_event), backend.get());
  g_signal_connect(window, "focus-in-event", G_CALLBACK(Callbacks::focus_in), backend.get());
  g_signal_connect(window, "focus-out-event", G_CALLBACK(Callbacks::focus_out), backend.get());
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

  std::string url = config.url;
  if (url.find("://") == std::string::npos)
    url = std::string(kAppOrigin) + "/" + (url.starts_with("/") ? url.substr(1) : url);
  webkit_web_view_load_uri(view, url.c_str());

  if (config.center) (void)backend->center();
  if (config.maximized) gtk_window_maximize(window);
  if (config.visible) gtk_widget_show_all(GTK_WIDGET(window));
  if (config.visible && config.focus) gtk_window_present(window);
  return Window(backend);
}

void GtkApp::on_window_destroyed(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  auto backend = it->second;
  backend->fire(WindowDestroyed{});
  backend->mark_destroyed();
  windows_.erase(it);
  // The program ends when its last window has closed.
  if (windows_.empty() && loop_running_) gtk_main_quit();
}

gboolean GtkApp::decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* nav = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(nav);
  const std::string uri = webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
  const bool own = origin_of(uri.c_str()) == kAppOrigin;
  const guint modifiers = webkit_navigation_action_get_modifiers(nav);
  const bool ctrl_or_shift = (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
  const bool link_click = webkit_navigation_action_get_navigation_type(nav) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  const bool primary = webkit_navigation_action_get_mouse_button(nav) <= 1;

  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !ctrl_or_shift &&
      (own || uri.starts_with("about:") || uri.starts_with("blob:app://localhost/") || uri.starts_with("data:")))
    return FALSE;  // our own content (and documents the page makes itself) load normally

  // Everything else stays out of the webview. A user's click on a web, mail or telephone link
  // (a new-window link, or any link with Ctrl or Shift) goes to the system's handler.
  webkit_policy_decision_ignore(decision);
  const bool user_link = link_click || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  if (user_link && primary && has_service(PlatformService::Opener) && opener_url_allowed(uri) &&
      origin_of(webkit_web_view_get_uri(view)) == kAppOrigin)
    (void)open_url(uri, std::nullopt);
  return TRUE;
}

void GtkApp::serve_scheme(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (!uri || origin_of(uri) != kAppOrigin || !context_.assets) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto served = serve_asset(*context_.assets, path ? path : "/");
  if (!served) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, served.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* body = new std::string(std::move(served.value().body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), +[](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, served.value().content_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void GtkApp::handle_message(GtkWindowBackend* window, WebKitUserContentManager*, JSCValue* value,
                            WebKitScriptMessageReply* reply) {
  // The answer travels back as an envelope text; the page's shim unwraps it.
  JSCContext* js = jsc_value_get_context(value);
  g_object_ref(js);
  webkit_script_message_reply_ref(reply);
  auto self = shared_from_this();
  ReplySink sink = [self, js, reply](bool ok, nlohmann::ordered_json v) {
    // Ordered: records reach the page with their fields in declaration order.
    nlohmann::ordered_json envelope = ok ? nlohmann::ordered_json{{"ok", true}, {"value", std::move(v)}}
                                         : nlohmann::ordered_json{{"ok", false}, {"error", std::move(v)}};
    std::string text = envelope.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    self->runtime_->post_main([js, reply, text = std::move(text)] {
      JSCValue* answer = jsc_value_new_string(js, text.c_str());
      webkit_script_message_reply_return_value(reply, answer);
      g_object_unref(answer);
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  };

  // Only the top frame of our own origin has the bridge; re-check the view all the same.
  const std::string origin = window->alive() ? origin_of(webkit_web_view_get_uri(window->view())) : "";
  char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  const bool within_limit = text == nullptr || json_depth_within(text);
  // Ordered, so that arguments passed on as they are keep the page's key order.
  nlohmann::ordered_json message =
      text && within_limit ? nlohmann::ordered_json::parse(text, nullptr, false) : nlohmann::ordered_json();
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
  nlohmann::ordered_json args =
      message.contains("args") ? std::move(message["args"]) : nlohmann::ordered_json::object();
  Reply answer(std::move(sink), command);
  if (origin != kAppOrigin) {
    answer.reject(not_allowed_message(command));
    return;
  }
  if (command.starts_with(kShellServicePrefix)) {
    shell_service(window->label(), origin, command, args, std::move(answer));
    return;
  }
  if (!invoke) {
    answer.reject(command_not_found_message(command));
    return;
  }
  invoke(AppHandle(self), Invocation{std::move(command), std::move(args), window->label(), std::move(answer)});
}

namespace {
// Granted shell services of the packaged permission set use these names (README-bridge.md).
Result<Size> logical_size_arg(const nlohmann::ordered_json& args, double scale) {
  if (!args.is_object() || !args.contains("width") || !args.contains("height") || !args["width"].is_number() ||
      !args["height"].is_number())
    return Failure{"invalid args: expected {width, height}"};
  const double w = args["width"].get<double>(), h = args["height"].get<double>();
  if (!(w >= 0 && h >= 0 && w < 1e6 && h < 1e6)) return Failure{"invalid args: size out of range"};
  const bool physical = args.value("physical", false);
  const double f = physical ? 1.0 : scale;
  return Size{static_cast<uint32_t>(std::lround(w * f)), static_cast<uint32_t>(std::lround(h * f))};
}
template <class T>
void answer_result(Reply& reply, const Result<T>& r, const std::function<json(const T&)>& to_json) {
  if (r)
    reply.resolve(to_json(r.value()));
  else
    reply.reject(r.error());
}
void answer_void(Reply& reply, const Result<void>& r) {
  if (r)
    reply.resolve(nullptr);
  else
    reply.reject(r.error());
}
json monitor_json(const Monitor& m) {
  return {{"position", {{"x", m.position.x}, {"y", m.position.y}}},
          {"size", {{"width", m.size.width}, {"height", m.size.height}}},
          {"workArea",
           {{"position", {{"x", m.work_position.x}, {"y", m.work_position.y}}},
            {"size", {{"width", m.work_size.width}, {"height", m.work_size.height}}}}},
          {"scaleFactor", m.scale_factor}};
}
}  // namespace

void GtkApp::shell_service(const std::string& window_label, const std::string& origin, const std::string& name,
                           const nlohmann::ordered_json& args, Reply reply) {
  std::string url;
  const bool opener_url = name == "shell:opener.openUrl";
  if (opener_url) {
    if (!args.is_object() || !args.contains("url") || !args["url"].is_string()) {
      reply.reject("invalid args `url` for command `" + name + "`");
      return;
    }
    url = args["url"].get<std::string>();
  }
  if (!is_call_allowed(context_.permissions, ServiceCall{window_label, origin, name, opener_url ? &url : nullptr})) {
    reply.reject(not_allowed_message(name));
    return;
  }
  auto w = window(window_label);
  if (!w) {
    reply.reject("window not found");
    return;
  }
  const double scale = w->scale_factor() ? w->scale_factor().value() : 1.0;

  if (name == "shell:app.version") return reply.resolve(context_.package.version.to_string());
  if (name == "shell:app.name") return reply.resolve(context_.package.product_name);
  if (name == "shell:app.identifier") return reply.resolve(context_.config.identifier);
  if (name == "shell:event.emit") {
    if (!args.is_object() || !args.contains("event") || !args["event"].is_string())
      return reply.reject("invalid args `event` for command `" + name + "`");
    if (!AppHandle(shared_from_this())
             .emit(args["event"].get<std::string>(), args.value("payload", nlohmann::ordered_json())))
      return reply.reject("invalid event name");
    return reply.resolve(nullptr);
  }
  if (name == "shell:window.innerSize" || name == "shell:window.outerSize") {
    auto r = name == "shell:window.innerSize" ? w->inner_size() : w->outer_size();
    return answer_result<Size>(reply, r, [&](const Size& s) {
      return json{{"width", s.width}, {"height", s.height}, {"scaleFactor", scale}};
    });
  }
  if (name == "shell:window.outerPosition")
    return answer_result<Position>(reply, w->outer_position(), [](const Position& p) {
      return json{{"x", p.x}, {"y", p.y}};
    });
  if (name == "shell:window.scaleFactor") return reply.resolve(scale);
  if (name == "shell:window.isMaximized")
    return answer_result<bool>(reply, w->is_maximized(), [](const bool& b) { return json(b); });
  if (name == "shell:window.isMinimized")
    return answer_result<bool>(reply, w->is_minimized(), [](const bool& b) { return json(b); });
  if (name == "shell:window.isVisible")
    return answer_result<bool>(reply, w->is_visible(), [](const bool& b) { return json(b); });
  if (name == "shell:window.isFocused") return reply.resolve(w->is_focused());
  if (name == "shell:window.title") return reply.resolve(w->title());
  if (name == "shell:window.availableMonitors")
    return answer_result<std::vector<Monitor>>(reply, w->available_monitors(), [](const std::vector<Monitor>& ms) {
      json out = json::array();
      for (const auto& m : ms) out.push_back(monitor_json(m));
      return out;
    });
  if (name == "shell:window.setSize" || name == "shell:window.setMinSize") {
    auto size = logical_size_arg(args, scale);
    if (!size) return reply.reject(size.error());
    return answer_void(
        reply, name == "shell:window.setSize" ? w->set_inner_size(size.value()) : w->set_min_inner_size(size.value()));
  }
  if (name == "shell:window.center") return answer_void(reply, w->center());
  if (name == "shell:window.startDragging") return answer_void(reply, w->start_dragging());
  if (name == "shell:window.unmaximize") return answer_void(reply, w->unmaximize());
  if (name == "shell:window.toggleMaximize") {
    auto m = w->is_maximized();
    return answer_void(reply, m && m.value() ? w->unmaximize() : w->maximize());
  }
  if (name == "shell:window.maximize") return answer_void(reply, w->maximize());
  if (name == "shell:window.minimize") return answer_void(reply, w->minimize());
  if (name == "shell:window.close") return answer_void(reply, w->close());
  if (name == "shell:opener.openUrl") {
    std::optional<std::string> with;
    if (args.contains("with") && !args["with"].is_null()) {
      if (!args["with"].is_string()) return reply.reject("invalid args `with` for command `" + name + "`");
      with = args["with"].get<std::string>();
    }
    return answer_void(reply, open_url(url, with ? std::optional<std::string_view>(*with) : std::nullopt));
  }
  if (name == "shell:opener.revealItemInDir") {
    if (!args.is_object() || !args.contains("path") || !args["path"].is_string())
      return reply.reject("invalid args `path` for command `" + name + "`");
    return answer_void(reply, reveal_item(args["path"].get<std::string>()));
  }
  if (name == "shell:process.restart") return answer_void(reply, restart());
  if (name == "shell:process.exit") {
    reply.resolve(nullptr);
    exit(args.is_object() && args.contains("code") && args["code"].is_number_integer() ? args["code"].get<int>() : 0);
    return;
  }
  if (name.starts_with("shell:updater.")) {
    if (!updater_) return reply.reject("the updater is not available in this build");
    auto shared = std::make_shared<Reply>(std::move(reply));
    if (name == "shell:updater.check") {
      updater_->check([shared](Result<std::optional<UpdateInfo>> r) {
        if (!r) return shared->reject(r.error());
        if (!r.value()) return shared->resolve(nullptr);
        const auto& u = *r.value();
        shared->resolve(json{{"currentVersion", u.current_version.to_string()},
                             {"version", u.version.to_string()},
                             {"date", u.date ? json(*u.date) : json()},
                             {"body", u.body ? json(*u.body) : json()},
                             {"rawJson", u.raw_json}});
      });
    } else {
      updater_->download_and_install([shared](Result<void> r) { answer_void(*shared, r); });
    }
    return;
  }
  reply.reject("unknown shell service " + name);
}

void GtkApp::save_file_dialog(SaveDialogOptions options,
                              std::function<void(std::optional<std::filesystem::path>)> done) {
  GtkWindow* parent = nullptr;
  if (auto it = windows_.find("main"); it != windows_.end() && it->second->alive()) parent = it->second->gtk_window();
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(options.title.empty() ? "Save" : options.title.c_str(),
                                                              parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  auto* fc = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  if (!options.default_name.empty()) gtk_file_chooser_set_current_name(fc, options.default_name.c_str());
  if (options.default_folder) gtk_file_chooser_set_current_folder(fc, options.default_folder->c_str());
  for (const auto& f : options.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(fc, filter);
  }
  auto* cb = new std::function<void(std::optional<std::filesystem::path>)>(std::move(done));
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     auto* fn = static_cast<std::function<void(std::optional<std::filesystem::path>)>*>(data);
                     std::optional<std::filesystem::path> result;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       // A choice with no local path (a remote location) is no cancel: it comes
                       // back as an empty path, which callers refuse as not local.
                       result = std::filesystem::path();
                       if (char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                         result = std::filesystem::path(file);
                         g_free(file);
                       }
                     }
                     (*fn)(result);
                     delete fn;
                     g_object_unref(dialog);
                   }),
                   cb);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void GtkApp::message_dialog(std::string title, std::string text, MessageKind kind, std::function<void()> done) {
  const GtkMessageType type = kind == MessageKind::Error     ? GTK_MESSAGE_ERROR
                              : kind == MessageKind::Warning ? GTK_MESSAGE_WARNING
                                                             : GTK_MESSAGE_INFO;
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  auto* cb = new std::function<void()>(std::move(done));
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint, gpointer data) {
                     auto* fn = static_cast<std::function<void()>*>(data);
                     (*fn)();
                     delete fn;
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   cb);
  gtk_widget_show(dialog);
}

void GtkApp::confirm_dialog(std::string title, std::string text, std::function<void(bool)> done) {
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_OK_CANCEL,
                                             "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  auto* cb = new std::function<void(bool)>(std::move(done));
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     auto* fn = static_cast<std::function<void(bool)>*>(data);
                     (*fn)(response == GTK_RESPONSE_OK);
                     delete fn;
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   cb);
  gtk_widget_show(dialog);
}

Result<void> GtkApp::restart() {
  // The same executable with the same arguments, but never into automation mode.
  std::vector<std::string> argv{executable_};
  for (const auto& a : args_)
    if (a != kAutomationFlag) argv.push_back(a);
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  GError* error = nullptr;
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
  runtime_->post_main([self] {
    for (const auto& config : self->context_.config.windows) {
      if (!config.create) continue;
      auto w = self->create_window(config);
      if (!w) std::fprintf(stderr, "failed to create window %s: %s\n", config.label.c_str(), w.error().c_str());
    }
    if (self->setup) self->setup(AppHandle(self));
    if (self->windows_.empty()) gtk_main_quit();
  });
  loop_running_ = true;
  gtk_main();
  loop_running_ = false;
  // Windows still open when the loop was asked to end go now.
  for (auto& [_, w] : std::map(windows_))
    if (w->alive()) gtk_widget_destroy(GTK_WIDGET(w->gtk_window()));
  runtime_->shutdown();
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  return exit_status_;
}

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
  updater_ = std::move(u);
  return *this;
}
ApplicationBuilder& ApplicationBuilder::setup(SetupFn fn) {
  setup_ = std::move(fn);
  return *this;
}
ApplicationBuilder& ApplicationBuilder::invoke_handler(InvokeHandler handler) {
  invoke_ = [h = std::move(handler)](const AppHandle&, Invocation&& call) { h(std::move(call)); };
  return *this;
}
ApplicationBuilder& ApplicationBuilder::invoke_handler(AppInvokeHandler handler) {
  invoke_ = std::move(handler);
  return *this;
}

Result<std::unique_ptr<Application>> ApplicationBuilder::build(Context context, std::vector<std::string> args) {
  const bool automation = std::find(args.begin(), args.end(), kAutomationFlag) != args.end();
  auto app = std::make_shared<GtkApp>(std::move(context), automation);
  app->services = services_;
  if (std::find(services_.begin(), services_.end(), PlatformService::Updater) != services_.end())
    app->updater_ = std::move(updater_);
  app->setup = std::move(setup_);
  app->invoke = std::move(invoke_);
  for (auto& add : states_) add(app->states());
  RETURN_IF_ERROR(app->init(args));
  return std::unique_ptr<Application>(std::make_unique<GtkApplication>(std::move(app)));
}

}  // namespace murtavine::shell
