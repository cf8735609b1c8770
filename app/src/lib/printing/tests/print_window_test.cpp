// The print command through the application's managed host, printing a real window under X.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>

#include "murtavine/app/dispatch/testing.hpp"
#include "murtavine/app/printing/print_host.hpp"
#include "murtavine/shell/gtk_print_host.hpp"
#include "murtavine/shell/testing/gtk_loop.hpp"
#include "temp_folder.hpp"

namespace murtavine::app::printing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace murtavine::shell::testing;

// Runs the print command inside a test application and checks the PDF that comes out. SetUp builds
// a host that writes into a per-process temp folder and counts finished prints by label. The test
// hands that host to the application, sends the command, then pumps the GTK loop until the count
// for its label rises. A 200 ms timer works alongside on stray_dialogs, which must still be 0 at
// the end.
struct PrintCommandWindow : ::testing::Test {
  int stray_dialogs = 0;
  guint dialog_guard = 0;
  TempFolder folder{"murtavine-print-command-window"};
  const fs::path dir = folder.path();
  std::map<std::string, int> finished;  // label -> prints finished
  std::unique_ptr<shell::GtkPrintHost> host;

  static void SetUpTestSuite() {
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  }
  void SetUp() override {
    if (!gdk_display_get_default()) GTEST_SKIP() << "no display";
    fs::create_directories(dir / "pdf");
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    shell::GtkPrintHost::Options options;
    options.pdf_folder = dir / "pdf";
    options.timing = WatchTiming{100ms, 600, 50ms};
    options.on_print_finished = [this](const std::string& label, bool) { ++finished[label]; };
    host = std::make_unique<shell::GtkPrintHost>(std::move(options));
    dialog_guard = g_timeout_add(200, cancel_stray_dialogs, &stray_dialogs);
  }
  void TearDown() override {
    // TearDown also runs after a skipped SetUp; the id is then still 0 and there is no source to
    // remove.
    if (dialog_guard) g_source_remove(dialog_guard);
    EXPECT_EQ(stray_dialogs, 0);
    host.reset();
    pump_for(100ms);
  }
};

TEST_F(PrintCommandWindow, PrintsThroughTheManagedHost) {
  murtavine::app::dispatch::testing::TestApp app;
  // The move leaves the fixture's host null, so the reset in TearDown does nothing here. Both
  // remaining owners are locals of this test and go before the fixture, whose map the finish
  // callback writes to.
  std::shared_ptr<shell::GtkPrintHost> shared = std::move(host);
  app.app.manage<PrintHost>(shared);
  auto answer = murtavine::app::dispatch::testing::call(
                    app.app, "murtavine_print_document",
                    {{"request", {{"html", "<h2>Minutes of the heron society</h2>"}, {"title", "Minutes"}}}})
                    .wait(5s);
  ASSERT_TRUE(answer);
  ASSERT_TRUE(answer->ok) << answer->value.dump();
  EXPECT_EQ(answer->value, nullptr);
  const auto labels = shared->open_labels();
  // Exactly one label must be open before labels[0] is used below.
  ASSERT_EQ(labels.size(), 1u);
  // The answer can come before the print is done, so the PDF is read only after the callback has
  // counted this label.
  ASSERT_TRUE(pump_until([&] { return finished[labels[0]] > 0; }));
  EXPECT_NE(pdf_text(dir / "pdf" / (labels[0] + ".pdf")).find("Minutes of the heron society"), std::string::npos);
  // The application holds the host until the test app goes.
}

}  // namespace
}  // namespace murtavine::app::printing
