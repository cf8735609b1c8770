// The save command against the real GTK save dialog of a real shell application, driven by
// xdotool the way a user would: type a path and press Enter, press Escape, confirm a replace.
#include <glib.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "murtavine/app/dispatch/testing.hpp"
#include "murtavine/app/printing/local_files.hpp"
#include "murtavine/shell/application.hpp"
#include "temp_folder.hpp"

namespace murtavine::app::printing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// Every wait of these tests is bounded by these.
constexpr auto kWaitLimit = 150s;
constexpr const char* kXdotoolTimeout = "90";  // seconds, for each xdotool run (under `timeout`)
constexpr auto kPollStep = 50ms;

// Runs a command (an argv, no shell) under `timeout`; its standard output, or nullopt when it
// failed or timed out.
std::optional<std::string> run(std::vector<std::string> argv) {
  argv.insert(argv.begin(), {"timeout", kXdotoolTimeout});
  std::vector<char*> raw;
  raw.reserve(argv.size() + 1);
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  gchar* out = nullptr;
  gint status = 0;
  GError* error = nullptr;
  const bool started = g_spawn_sync(nullptr, raw.data(), nullptr,
                                    static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
                                    nullptr, &out, nullptr, &status, &error);
  g_clear_error(&error);
  std::string text = out ? out : "";
  g_free(out);
  if (!started || !g_spawn_check_wait_status(status, nullptr)) return std::nullopt;
  return text;
}

// The save dialog's X window, once it is mapped.
std::optional<std::string> find_save_dialog() {
  auto ids = run({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Save file$"});
  if (!ids || ids->empty()) return std::nullopt;
  return ids->substr(0, ids->find('\n'));
}

bool activate(const std::string& window) { return run({"xdotool", "windowactivate", "--sync", window}).has_value(); }

// Focuses the dialog's name field (it has the focus when the dialog opens), replaces its text
// with `path` and presses Enter.
bool type_path_and_enter(const std::string& window, const std::string& path) {
  return activate(window) && run({"xdotool", "key", "--clearmodifiers", "ctrl+a"}) &&
         run({"xdotool", "type", "--clearmodifiers", "--delay", "15", path}) &&
         run({"xdotool", "key", "--clearmodifiers", "Return"});
}

std::set<std::string> visible_windows_of_this_process() {
  std::set<std::string> ids;
  auto out = run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(::getpid())});
  if (!out) return ids;
  std::istringstream lines(*out);
  for (std::string id; std::getline(lines, id);)
    if (!id.empty()) ids.insert(id);
  return ids;
}

// A dialog that stays open past the limit is cancelled, so that a driving fault fails the test
// instead of blocking it (a replace confirmation runs a nested loop that only this can reach).
gboolean cancel_dialogs_after_limit(gpointer deadline) {
  if (std::chrono::steady_clock::now() < *static_cast<std::chrono::steady_clock::time_point*>(deadline))
    return G_SOURCE_CONTINUE;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    if (GTK_IS_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
      gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_CANCEL);
  }
  g_list_free(all);
  return G_SOURCE_CONTINUE;
}

// What the GTK side saw of the dialog while it was open.
struct SeenDialog {
  std::string title;
  std::string current_name;
  std::string filter;
  bool transient_for_main = false;
};

std::optional<SeenDialog> inspect_open_dialog(GtkWindow* main_window) {
  std::optional<SeenDialog> seen;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    if (!GTK_IS_FILE_CHOOSER(l->data) || !gtk_widget_get_visible(GTK_WIDGET(l->data))) continue;
    auto* chooser = GTK_FILE_CHOOSER(l->data);
    SeenDialog d;
    if (const char* t = gtk_window_get_title(GTK_WINDOW(l->data))) d.title = t;
    if (gchar* name = gtk_file_chooser_get_current_name(chooser)) {
      d.current_name = name;
      g_free(name);
    }
    if (GtkFileFilter* f = gtk_file_chooser_get_filter(chooser))
      if (const char* n = gtk_file_filter_get_name(f)) d.filter = n;
    d.transient_for_main = gtk_window_get_transient_for(GTK_WINDOW(l->data)) == main_window;
    seen = d;
  }
  g_list_free(all);
  return seen;
}

class SaveDialogTest : public ::testing::Test {
 protected:
  static inline std::unique_ptr<shell::Application> application;
  static inline std::optional<shell::AppHandle> app;
  static inline GtkWindow* main_window = nullptr;

  static void SetUpTestSuite() {
    if (!g_getenv("DISPLAY")) return;
    shell::Context context;
    context.config.product_name = "Save dialog test";
    context.config.identifier = "com.murtavine.save-dialog-test";
    auto built = shell::ApplicationBuilder().service(shell::PlatformService::Dialog).build(context, {});
    if (!built) return;
    application = std::move(built).value();
    app = application->handle();
    shell::WindowConfig main;
    main.label = "main";
    main.url = "about:blank";
    main.title = "Save dialog host";
    main.width = 640;
    main.height = 480;
    if (auto w = app->create_window(main); !w) return;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next)
      if (const char* t = gtk_window_get_title(GTK_WINDOW(l->data)); t && std::string(t) == "Save dialog host")
        main_window = GTK_WINDOW(l->data);
    g_list_free(all);
  }
  static void TearDownTestSuite() {
    if (main_window) gtk_widget_destroy(GTK_WIDGET(main_window));
    main_window = nullptr;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    app.reset();
    application.reset();
  }

  void SetUp() override {
    if (!app || !main_window) GTEST_SKIP() << "no display for a GTK application";
    if (!run({"xdotool", "version"})) GTEST_SKIP() << "xdotool is not available";
    // A dialog made for a parent the window manager has not shown yet may stay unshown.
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (!gtk_window_is_active(main_window) && std::chrono::steady_clock::now() < deadline) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(gtk_window_is_active(main_window)) << "the main window was never shown";
  }

  // Sends the save command, runs the main loop while `drive` plays the user on a thread of its
  // own, and returns the command's answer with what the dialog showed.
  template <class Drive>
  std::pair<std::optional<dispatch::testing::Outcome>, std::optional<SeenDialog>> save(const json& request,
                                                                                       Drive drive) {
    auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    const guint guard = g_timeout_add(200, cancel_dialogs_after_limit, &deadline);
    auto pending = dispatch::testing::call(*app, "murtavine_save_text_file", json{{"request", request}});
    std::atomic<bool> driven{false};
    std::thread user([&] {
      drive();
      driven = true;
    });
    std::optional<SeenDialog> seen;
    while (!(driven && pending.wait(0ms)) && std::chrono::steady_clock::now() < deadline + 5s) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      if (!seen) seen = inspect_open_dialog(main_window);
      std::this_thread::sleep_for(5ms);
    }
    user.join();
    g_source_remove(guard);
    // A dialog still open would block the next test's keystrokes.
    cancel_dialogs_after_limit(&(deadline = std::chrono::steady_clock::now()));
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return {pending.wait(1s), seen};
  }

  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
  }

  TempFolder folder{"murtavine-save-dialog"};
  const fs::path dir = folder.path();
};

TEST_F(SaveDialogTest, TypedPathIsWrittenAndAnswersTrue) {
  const std::string contents = "# Plan\n\nZebra owls: ünïcödé ✓\r\nlast line";
  const auto target = dir / "saved plan.md";
  std::string driving_error;
  auto [outcome, seen] =
      save(json{{"contents", contents}, {"extension", " .MARKDOWN "}, {"filename", "Plan: Q3.md"}}, [&] {
        auto dialog = find_save_dialog();
        if (!dialog)
          driving_error = "the save dialog did not appear";
        else if (!type_path_and_enter(*dialog, target.string()))
          driving_error = "xdotool failed";
      });
  ASSERT_EQ(driving_error, "");
  ASSERT_TRUE(outcome) << "no answer in time";
  EXPECT_TRUE(outcome->ok) << outcome->value.dump();
  EXPECT_EQ(outcome->value, true);
  EXPECT_EQ(read_file(target), contents);
  EXPECT_EQ(entries(), std::vector<std::string>{"saved plan.md"});  // no temporary file left
  ASSERT_TRUE(seen) << "the dialog was not seen on the GTK side";
  EXPECT_EQ(seen->title, "Save file");
  EXPECT_EQ(seen->current_name, "Plan- Q3.md");
  EXPECT_EQ(seen->filter, "Markdown");
  EXPECT_TRUE(seen->transient_for_main);
}

TEST_F(SaveDialogTest, EscapeAnswersFalseAndWritesNothing) {
  std::string driving_error;
  auto [outcome, seen] = save(json{{"contents", "never written"}, {"extension", "txt"}, {"filename", "notes"}}, [&] {
    auto dialog = find_save_dialog();
    if (!dialog) driving_error = "the save dialog did not appear";
    // A path typed first must not be written either.
    else if (!activate(*dialog) ||
             !run({"xdotool", "type", "--clearmodifiers", "--delay", "15", (dir / "notes.txt").string()}) ||
             !run({"xdotool", "key", "--clearmodifiers", "Escape"}))
      driving_error = "xdotool failed";
  });
  ASSERT_EQ(driving_error, "");
  ASSERT_TRUE(outcome) << "no answer in time";
  EXPECT_TRUE(outcome->ok) << outcome->value.dump();
  EXPECT_EQ(outcome->value, false);
  EXPECT_TRUE(entries().empty());
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->current_name, "notes");
  EXPECT_EQ(seen->filter, "");  // no filter for plain text
}

TEST_F(SaveDialogTest, ExistingFileIsReplacedWholeAfterConfirmation) {
  const auto target = dir / "page.html";
  const std::string old_contents(4096, 'x');
  { std::ofstream(target, std::ios::binary) << old_contents; }
  const std::string contents = "<p>short</p>";
  std::string driving_error;
  auto [outcome, seen] = save(json{{"contents", contents}, {"extension", "html"}, {"filename", "page.html"}}, [&] {
    auto dialog = find_save_dialog();
    if (!dialog) {
      driving_error = "the save dialog did not appear";
      return;
    }
    const auto before = visible_windows_of_this_process();
    if (!type_path_and_enter(*dialog, target.string())) {
      driving_error = "xdotool failed";
      return;
    }
    // The replace confirmation is a new window of this process; Enter takes its default, Replace.
    std::optional<std::string> confirm;
    const auto limit = std::chrono::steady_clock::now() + kWaitLimit / 2;
    while (!confirm && std::chrono::steady_clock::now() < limit) {
      for (const auto& id : visible_windows_of_this_process())
        if (!before.count(id)) confirm = id;
      if (!confirm) std::this_thread::sleep_for(kPollStep);
    }
    if (!confirm)
      driving_error = "no replace confirmation appeared";
    else if (!activate(*confirm) || !run({"xdotool", "key", "--clearmodifiers", "Return"}))
      driving_error = "xdotool failed on the confirmation";
  });
  ASSERT_EQ(driving_error, "");
  ASSERT_TRUE(outcome) << "no answer in time";
  EXPECT_TRUE(outcome->ok) << outcome->value.dump();
  EXPECT_EQ(outcome->value, true);
  EXPECT_EQ(read_file(target), contents);
  EXPECT_EQ(entries(), std::vector<std::string>{"page.html"});
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->filter, "HTML");
}

}  // namespace
}  // namespace murtavine::app::printing
