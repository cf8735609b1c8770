// Real print windows under X: a job prints to a PDF, a print page reaches no command, a page
// that never names itself ready is not printed, and the window closes once the focus returns.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "murtavine/shell/gtk_print_host.hpp"
#include "murtavine/shell/testing/gtk_loop.hpp"

namespace murtavine::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace murtavine::shell::testing;

struct PrintWindowTest : ::testing::Test {
  int stray_dialogs = 0;
  guint dialog_guard = 0;
  fs::path dir = fs::temp_directory_path() / ("murtavine-print-window-" + std::to_string(::getpid()));
  std::map<std::string, int> finished;  // label -> prints finished
  std::map<std::string, bool> printed;
  std::unique_ptr<GtkPrintHost> host;

  static void SetUpTestSuite() {
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  }
  void SetUp() override {
    if (!gdk_display_get_default()) GTEST_SKIP() << "no display";
    fs::remove_all(dir);
    fs::create_directories(dir / "pdf");
    GtkPrintHost::Options options;
    options.pdf_folder = dir / "pdf";
    options.timing = WatchTiming{100ms, 600, 50ms};
    options.on_print_finished = [this](const std::string& label, bool ok) {
      ++finished[label];
      printed[label] = ok;
    };
    host = std::make_unique<GtkPrintHost>(std::move(options));
    dialog_guard = g_timeout_add(200, cancel_stray_dialogs, &stray_dialogs);
  }
  void TearDown() override {
    if (dialog_guard) g_source_remove(dialog_guard);
    EXPECT_EQ(stray_dialogs, 0);
    host.reset();
    pump_for(100ms);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

  // The page in a file of its own, labelled by the stamp.
  PrintJob job(const std::string& html, const std::string& title, bool self_print, std::uint64_t stamp) {
    PrintJob j;
    j.label = "murtavine-print-" + std::to_string(stamp);
    j.file = dir / (j.label + ".html");
    std::ofstream(j.file, std::ios::binary) << html;
    j.url = "file://" + j.file.string();
    j.title = title;
    j.self_print = self_print;
    return j;
  }
  fs::path pdf(const PrintJob& j) const { return dir / "pdf" / (j.label + ".pdf"); }
};

TEST_F(PrintWindowTest, PrintsThePageOnceWhenItHasLoaded) {
  // The page also asks to print itself; the window still prints exactly once.
  const auto j =
      job("<!doctype html><html><body><h1>Quarterly zebra report</h1><p>Seventeen quartz owls.</p>"
          "<script>window.print();</script></body></html>",
          "Plan: Q3", false, 1800000000001);
  ASSERT_TRUE(host->open(j));
  EXPECT_NE(toplevel_titled("Plan: Q3"), nullptr);
  ASSERT_TRUE(pump_until([&] { return finished[j.label] > 0; }));
  EXPECT_TRUE(printed[j.label]);
  const std::string text = pdf_text(pdf(j));
  EXPECT_NE(text.find("Quarterly zebra report"), std::string::npos) << text;
  EXPECT_NE(text.find("Seventeen quartz owls."), std::string::npos) << text;
  pump_for(1500ms);
  EXPECT_EQ(finished[j.label], 1);

  // Same label twice: the second window is refused with a plain text.
  auto again = host->open(j);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "a window labelled " + j.label + " already exists");
}

TEST_F(PrintWindowTest, PrintPageScriptsReachNoCommand) {
  // A self-printing page: it sees a bridge (so it does not print itself), asks it for the
  // refresh token, writes down what came back, then names itself ready.
  const auto j = job(R"(<!doctype html><html><head><title></title></head><body><p id="out">waiting</p><script>
    const out = document.getElementById('out');
    const bridge = window.__MURTAVINE_IPC__;
    const native = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.murtavine;
    Promise.resolve(bridge ? bridge.invoke('murtavine_auth_read_refresh_token', {}) : { ok: false, error: 'no bridge' })
      .then((envelope) => {
        out.textContent = (envelope && envelope.ok ? 'LEAKED ' + JSON.stringify(envelope.value)
                                                   : 'REFUSED ' + String(envelope && envelope.error))
          + (native ? ' HANDLER PRESENT' : ' NO HANDLER');
        document.title = 'Ready';
      });
  </script></body></html>)",
                     "Token probe", true, 1800000000002);
  ASSERT_TRUE(host->open(j));
  ASSERT_TRUE(pump_until([&] { return finished[j.label] > 0; }));
  const std::string text = pdf_text(pdf(j));
  EXPECT_NE(text.find("REFUSED murtavine_auth_read_refresh_token not allowed NO HANDLER"), std::string::npos) << text;
  EXPECT_EQ(text.find("LEAKED"), std::string::npos);
}

TEST_F(PrintWindowTest, SelfPrintingPageWhoseTitleStaysEmptyIsNotPrinted) {
  const auto j =
      job("<!doctype html><html><head><title></title></head><body>never ready"
          "<script>document.title = '   ';</script></body></html>",
          "Deck", true, 1800000000003);
  ASSERT_TRUE(host->open(j));
  pump_for(2s);
  EXPECT_EQ(finished.count(j.label), 0u);
  EXPECT_FALSE(fs::exists(pdf(j)));
  EXPECT_EQ(host->open_labels(), std::vector<std::string>{j.label});
}

TEST_F(PrintWindowTest, WindowClosesAfterTheFocusComesBack) {
  GtkWidget* main_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(main_window), "Main stand-in");
  gtk_window_set_default_size(GTK_WINDOW(main_window), 300, 200);
  gtk_widget_show_all(main_window);
  ASSERT_TRUE(pump_until([&] { return gtk_window_is_active(GTK_WINDOW(main_window)); }, 10s));

  const auto j = job("<p>focus</p>", "Focus job", false, 1800000000004);
  ASSERT_TRUE(host->open(j));
  GtkWindow* print_window = toplevel_titled("Focus job");
  ASSERT_NE(print_window, nullptr);
  ASSERT_TRUE(pump_until([&] { return finished[j.label] > 0; }));
  ASSERT_TRUE(pump_until([&] { return host->open_labels().empty() || gtk_window_is_active(print_window); }, 10s));

  // Away (as while the print dialog is up), then back: the watch asks for the close. Whether the
  // window stays open while away depends on when the window manager first focused it relative to
  // the watch's polls; the poll rule itself is covered by the watch's unit tests.
  gtk_window_present_with_time(GTK_WINDOW(main_window), GDK_CURRENT_TIME);
  ASSERT_TRUE(pump_until([&] { return host->open_labels().empty() || !gtk_window_is_active(print_window); }, 10s));
  pump_for(600ms);
  if (!host->open_labels().empty()) gtk_window_present_with_time(print_window, GDK_CURRENT_TIME);
  EXPECT_TRUE(pump_until([&] { return host->open_labels().empty(); }, 10s));
  gtk_widget_destroy(main_window);
}

}  // namespace
}  // namespace murtavine::shell
