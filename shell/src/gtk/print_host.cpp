/*
 * Opens a window per print job, prints its page once it is ready and watches the window from a
 * separate thread. A finished load or a first real title leads to request_print, which starts the
 * watch and then queues the print on the main loop. GTK objects are touched on the main thread
 * only; watch threads post tasks there and wait for answers under one mutex and condition
 * variable. Signal handlers and queued prints hold the host weakly, so they do nothing once it has
 * gone.
 */
#include "murtavine/shell/gtk_print_host.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "gtk/bridge_scripts.hpp"
#include "gtk/gobject_ref.hpp"
#include "gtk/main_loop.hpp"
#include "murtavine/client/text.hpp"
#include "murtavine/shell/main_thread.hpp"

namespace murtavine::shell {

namespace {

// How long a watch waits for the main thread to answer a focus query before it gives up.
constexpr std::chrono::seconds kFocusAnswerLimit{10};

using gtk::adopt;
// The main loop itself, not the application's runtime: the watches may outlive the runtime while
// the program shuts down.
using gtk::post_to_main_loop;

}  // namespace

// Shared by the host's map, the signal handlers, the watch thread and queued tasks, so this record
// can outlive its widgets. Main-thread tasks test the pointers for null before using them, which
// is how they learn that the window has closed.
struct PrintWindow {
  std::string label;
  bool self_print = false;
  GtkWindow* window = nullptr;  // main thread; null once destroyed
  WebKitWebView* view = nullptr;
  std::atomic<bool> title_seen{false};
};

// Held by shared_ptr so that a watch or a late focus answer can keep the mutex and condition
// variable alive.
struct GtkPrintHost::Impl : std::enable_shared_from_this<GtkPrintHost::Impl> {
  // The flag is set as the thread's last step, so joining a watch that shows done hardly waits.
  struct Watch {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  Options options;
  gtk::Ref<WebKitWebContext> context;                           // main thread
  std::map<std::string, std::shared_ptr<PrintWindow>> windows;  // main thread
  std::vector<Watch> watches;                                   // main thread

  // Guards stopping and the answer slots of is_focused. The one condition variable announces both,
  // so each wait tests its own condition.
  std::mutex mutex;
  std::condition_variable cv;
  bool stopping = false;

  bool stopped() {
    std::lock_guard lock(mutex);
    return stopping;
  }

  // Watch thread: sleeps unless the host stops first.
  bool sleep(std::chrono::milliseconds d) {
    std::unique_lock lock(mutex);
    // The wait returns the predicate's value, so true means the full time passed. If the host
    // stops 100 ms into a 500 ms sleep, this returns false at once.
    return !cv.wait_for(lock, d, [this] { return stopping; });
  }

  // Watch thread: asks the main thread; nullopt when the window is gone or no answer came.
  std::optional<bool> is_focused(const std::shared_ptr<PrintWindow>& pw) {
    struct Slot {
      bool ready = false;
      std::optional<bool> focused;
    };
    // The slot is shared because the watch may give up before the main thread answers; the late
    // task then still writes to live memory.
    auto slot = std::make_shared<Slot>();
    auto self = shared_from_this();
    post_to_main_loop([self, slot, pw] {
      std::optional<bool> focused;
      if (pw->window) focused = gtk_window_is_active(pw->window) != FALSE;
      std::lock_guard lock(self->mutex);
      slot->focused = focused;
      slot->ready = true;
      self->cv.notify_all();
    });
    std::unique_lock lock(mutex);
    // Testing stopping here is essential: the destructor joins the watches on the main thread, so
    // the posted query cannot run then, and the wait would otherwise last the full ten seconds.
    cv.wait_for(lock, kFocusAnswerLimit, [&] { return slot->ready || stopping; });
    if (!slot->ready) return std::nullopt;
    return slot->focused;
  }

  void start_watch(const std::shared_ptr<PrintWindow>& pw) {
    // Finished watches are collected only here and in the destructor, so the list does not grow
    // with each print.
    reap_watches();
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto self = shared_from_this();
    try {
      // The thread holds self and pw strongly, so the hooks may refer to them by reference while
      // the watch runs. The close task copies pw instead, since it can run after the thread has
      // ended.
      std::thread thread([self, pw, done] {
        WatchHooks hooks;
        hooks.is_focused = [&] { return self->is_focused(pw); };
        hooks.sleep = [&](std::chrono::milliseconds d) { return self->sleep(d); };
        hooks.close = [&] {
          post_to_main_loop([pw] {
            if (pw->window) gtk_window_close(pw->window);
          });
        };
        (void)watch_print_window(hooks, self->options.timing);
        done->store(true);
      });
      watches.push_back(Watch{std::move(thread), done});
    } catch (const std::system_error&) {
      // Without a watch the window simply stays open for the user to close.
    }
  }

  // Joins only threads that have set done, so the main thread is not held up by a watch still
  // running. erase returns the next entry, hence no increment in that branch.
  void reap_watches() {
    for (auto it = watches.begin(); it != watches.end();) {
      if (it->done->load()) {
        it->thread.join();
        it = watches.erase(it);
      } else {
        ++it;
      }
    }
  }

  void finished(const std::string& label, bool printed) {
    if (options.on_print_finished) options.on_print_finished(label, printed);
  }

  // Main thread: the watch first, then the print, which may block in the dialog's own loop.
  void request_print(const std::shared_ptr<PrintWindow>& pw) {
    assert_main_thread();
    if (stopped()) return;
    start_watch(pw);
    // A weak reference lets a queued print lapse if the host goes first. Queueing also lets the
    // signal handler return before a print dialog starts its nested loop.
    std::weak_ptr<Impl> weak = shared_from_this();
    post_to_main_loop([weak, pw] {
      auto self = weak.lock();
      if (self && pw->view) self->print(pw);
    });
  }

  void print(const std::shared_ptr<PrintWindow>& pw);
};

namespace {

// Shared by the two handlers of one operation. A failure only sets the flag; the report waits for
// "finished", which WebKit also emits after a failure.
struct OperationData {
  std::weak_ptr<GtkPrintHost::Impl> host;
  std::string label;
  bool failed = false;
};

void operation_failed(WebKitPrintOperation*, GError*, gpointer data) {
  static_cast<OperationData*>(data)->failed = true;
}

void operation_finished(WebKitPrintOperation* op, gpointer data) {
  auto* d = static_cast<OperationData*>(data);
  if (auto host = d->host.lock()) host->finished(d->label, !d->failed);
  g_object_unref(op);  // the reference taken when the print began
}

}  // namespace

void GtkPrintHost::Impl::print(const std::shared_ptr<PrintWindow>& pw) {
  assert_main_thread();
  WebKitPrintOperation* op = webkit_print_operation_new(pw->view);
  auto* data = new OperationData{weak_from_this(), pw->label, false};
  g_signal_connect(op, "failed", G_CALLBACK(operation_failed), data);
  // Only this connection carries the delete function, so the data shared with "failed" is freed
  // once, when the operation's handlers are dropped.
  g_signal_connect_data(
      op, "finished", G_CALLBACK(operation_finished), data,
      +[](gpointer d, GClosure*) { delete static_cast<OperationData*>(d); }, GConnectFlags{});
  // With a folder set, no dialog appears: label "deck" prints to deck.pdf in that folder. The
  // operation's reference stays held until operation_finished drops it.
  if (options.pdf_folder) {
    const auto target = *options.pdf_folder / (pw->label + ".pdf");
    const auto settings = adopt(gtk_print_settings_new());
    gtk_print_settings_set_printer(settings.get(), "Print to File");
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    if (gchar* uri = g_filename_to_uri(target.c_str(), nullptr, nullptr)) {
      gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
      g_free(uri);
    }
    webkit_print_operation_set_print_settings(op, settings.get());
    webkit_print_operation_print(op);
    return;
  }
  // The dialog runs its own loop; the window may go meanwhile, so both stay referenced.
  const auto parent = gtk::Ref<GtkWindow>::share(pw->window);
  const WebKitPrintOperationResponse response = webkit_print_operation_run_dialog(op, parent.get());
  // A cancelled dialog starts no print, so the report and the release that operation_finished
  // would make happen here.
  if (response == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL) {
    finished(pw->label, false);
    g_object_unref(op);
  }
}

namespace {

// Each signal connection owns its own copy, freed by free_window_data. The window record is held
// strongly, the host weakly.
struct WindowData {
  std::weak_ptr<GtkPrintHost::Impl> host;
  std::shared_ptr<PrintWindow> window;
};
void free_window_data(gpointer d, GClosure*) { delete static_cast<WindowData*>(d); }

void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* d = static_cast<WindowData*>(data);
  // A page marked self_print may still be preparing when its load finishes, so it is left to
  // title_changed.
  if (event != WEBKIT_LOAD_FINISHED || d->window->self_print) return;
  if (auto host = d->host.lock()) host->request_print(d->window);
}

void title_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* d = static_cast<WindowData*>(data);
  if (!d->window->self_print) return;
  const char* title = webkit_web_view_get_title(view);
  if (!title || text::trim_unicode(title).empty()) return;
  // The title can change repeatedly, but only the first one that is not blank prints. With "",
  // "Ready", "Ready 2", the second starts the print and the third stops here.
  if (d->window->title_seen.exchange(true)) return;
  if (auto host = d->host.lock()) host->request_print(d->window);
}

// The page's own print calls: the window prints once, by itself.
gboolean page_print(WebKitWebView*, WebKitPrintOperation*, gpointer) { return TRUE; }

void window_destroyed(GtkWidget*, gpointer data) {
  auto* d = static_cast<WindowData*>(data);
  d->window->window = nullptr;
  d->window->view = nullptr;
  if (auto host = d->host.lock()) {
    auto it = host->windows.find(d->window->label);
    // Comparing the record as well as the label keeps a different window under the same label from
    // being removed.
    if (it != host->windows.end() && it->second == d->window) host->windows.erase(it);
  }
}

}  // namespace

GtkPrintHost::GtkPrintHost(Options options) : impl_(std::make_shared<Impl>()) { impl_->options = std::move(options); }
GtkPrintHost::GtkPrintHost() : GtkPrintHost(Options{}) {}

GtkPrintHost::~GtkPrintHost() {
  {
    // The flag is set under the mutex so that no watch can miss it between testing and sleeping.
    // The lock is released before the joins, because a waking watch needs it.
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->cv.notify_all();
  for (auto& w : impl_->watches) w.thread.join();
  impl_->watches.clear();
  // Destroying a window runs window_destroyed, which erases from the host's map. Moving the map
  // out first keeps this loop's iterators valid.
  auto windows = std::move(impl_->windows);
  for (auto& [_, pw] : windows) {
    if (pw->window) gtk_widget_destroy(GTK_WIDGET(pw->window));
  }
  impl_->context.reset();
}

std::vector<std::string> GtkPrintHost::open_labels() const {
  std::vector<std::string> labels;
  for (const auto& [label, pw] : impl_->windows) {
    if (pw->window) labels.push_back(label);
  }
  return labels;
}

Result<void> GtkPrintHost::open(const PrintJob& job) {
  assert_main_thread();
  // These checks come before anything is created, so a refusal leaves no window behind. Labels
  // must be unique because they key the map.
  if (!gdk_display_get_default()) return Failure{"cannot open a print window without a display"};
  if (impl_->windows.count(job.label)) return Failure{"a window labelled " + job.label + " already exists"};
  // One private, ephemeral context for print pages: none of the program's storage or session.
  if (!impl_->context) impl_->context = adopt(webkit_web_context_new_ephemeral());

  const auto content = adopt(webkit_user_content_manager_new());
  const auto stand_in = adopt(webkit_user_script_new(gtk::kStandInBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(content.get(), stand_in.get());
  // Context and content manager can only be set while the view is being constructed, hence
  // g_object_new with properties.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl_->context.get(),
                                            "user-content-manager", content.get(), nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

  auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, job.title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(kPrintWindowWidth), static_cast<int>(kPrintWindowHeight));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  auto pw = std::make_shared<PrintWindow>();
  pw->label = job.label;
  pw->self_print = job.self_print;
  pw->window = window;
  pw->view = view;
  impl_->windows[job.label] = pw;

  // Makes a fresh WindowData per call, as each connection deletes its own; sharing one would free
  // it several times.
  auto data = [&] { return new WindowData{impl_, pw}; };
  g_signal_connect_data(view, "load-changed", G_CALLBACK(load_changed), data(), free_window_data, GConnectFlags{});
  g_signal_connect_data(view, "notify::title", G_CALLBACK(title_changed), data(), free_window_data, GConnectFlags{});
  g_signal_connect(view, "print", G_CALLBACK(page_print), nullptr);
  g_signal_connect_data(window, "destroy", G_CALLBACK(window_destroyed), data(), free_window_data, GConnectFlags{});

  webkit_web_view_load_uri(view, job.url.c_str());
  gtk_widget_show_all(GTK_WIDGET(window));
  gtk_window_present(window);
  return {};
}

}  // namespace murtavine::shell
