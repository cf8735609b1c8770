// Naming rules of saves and print jobs, whole-file writes, and the save command end to end
// with the headless application's dialog answer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "murtavine/app/dispatch/testing.hpp"
#include "murtavine/app/printing/local_files.hpp"
#include "temp_folder.hpp"

namespace murtavine::app::printing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(PrintNaming, SlugsAndTitles) {
  EXPECT_EQ(slugify_title("Plan: Q3"), "Plan--Q3");
  EXPECT_EQ(slugify_title("   "), "document");
  EXPECT_EQ(slugify_title("ééé"), "document");
  EXPECT_EQ(slugify_title("a_b-1"), "a_b-1");
  EXPECT_EQ(slugify_title(std::string(100, 'x')).size(), 80u);
  EXPECT_EQ(print_window_title("  Plan: Q3 "), "Plan: Q3");
  EXPECT_EQ(print_window_title("   "), "Document");
}

TEST(PrintNaming, JobsInTheSameMillisecondGetDistinctStamps) {
  const auto a = unique_print_stamp(1700000000123);
  const auto b = unique_print_stamp(1700000000123);
  const auto c = unique_print_stamp(1700000000124);
  EXPECT_EQ(a, "1700000000123");
  EXPECT_NE(a, b);
  EXPECT_EQ(c, "1700000000124");
}

TEST(SaveNaming, DefaultNamesAndFilters) {
  struct Case {
    const char* filename;
    const char* extension;
    const char* expected;
  } cases[] = {
      {"My notes.md", "md", "My notes.md"},
      {"Plan v1.2-final.html", "html", "Plan v1.2-final.html"},
      {"aé.md", "md", "a-.md"},
      {"é.md", "md", "md"},
      {"..- -..", "md", "document.md"},
      {"", "", "document"},
      {"  ", " .html ", "document.html"},
      {"a\tb", "md", "a b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filename);
    EXPECT_EQ(default_save_file_name(c.filename, c.extension), c.expected);
  }
  EXPECT_EQ(default_save_file_name(std::string(130, 'n'), "md").size(), 120u);
  auto md = save_filter("  .MARKDOWN ");
  ASSERT_TRUE(md);
  EXPECT_EQ(md->name, "Markdown");
  EXPECT_EQ(md->extensions, (std::vector<std::string>{"md", "markdown"}));
  auto html = save_filter("htm");
  ASSERT_TRUE(html);
  EXPECT_EQ(html->name, "HTML");
  EXPECT_FALSE(save_filter("txt"));
}

struct SaveFixture : ::testing::Test {
  TempFolder folder{"murtavine-save"};
  const fs::path dir = folder.path();
};

TEST_F(SaveFixture, WriteReplacesTheTargetWholeAndLeavesNoTemporaryFile) {
  const auto target = dir / "doc.md";
  { std::ofstream(target) << "old and longer contents"; }
  ASSERT_TRUE(write_text_file(target, "new"));
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  auto failed = write_text_file(dir / "missing" / "x.md", "x");
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().empty());
}

TEST_F(SaveFixture, ReplacingAFileKeepsItsModeAndRespectsWriteProtection) {
  const auto target = dir / "private.md";
  { std::ofstream(target) << "secret"; }
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(write_text_file(target, "still private"));
  EXPECT_EQ(read_file(target), "still private");
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  if (::geteuid() == 0) return;  // root may write a read-only file
  fs::permissions(target, fs::perms::owner_read);
  auto refused = write_text_file(target, "overwritten");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), std::strerror(EACCES));
  EXPECT_EQ(read_file(target), "still private");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(SaveFixture, SaveCommandAnswersTrueFalseOrAMessage) {
  murtavine::app::testing::TestApp app;
  const auto target = dir / "out.html";
  app.headless->set_save_dialog_answer(target);
  json request = {{"request", {{"contents", "<p>é</p>"}, {"extension", "html"}, {"filename", "Page"}}}};
  auto saved = murtavine::app::testing::call(app.app, "murtavine_save_text_file", request).wait();
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->ok);
  EXPECT_EQ(saved->value, true);
  EXPECT_EQ(read_file(target), "<p>é</p>");

  app.headless->set_save_dialog_answer(std::nullopt);
  auto cancelled = murtavine::app::testing::call(app.app, "murtavine_save_text_file", request).wait();
  ASSERT_TRUE(cancelled);
  EXPECT_TRUE(cancelled->ok);
  EXPECT_EQ(cancelled->value, false);

  app.headless->set_save_dialog_answer(fs::path("relative.md"));
  auto relative = murtavine::app::testing::call(app.app, "murtavine_save_text_file", request).wait();
  ASSERT_TRUE(relative);
  EXPECT_FALSE(relative->ok);
  EXPECT_EQ(relative->value, "Choose a local file path to save this document.");

  auto refused = murtavine::app::testing::call(app.app, "murtavine_save_text_file",
                                               {{"request", {{"contents", "x"}, {"extension", "md"}}}})
                     .wait();
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->ok);
  EXPECT_TRUE(refused->value.is_string());
}

TEST(PrintingCommandTable, SaveIsAsyncWithItsRequest) {
  const CommandSpec* spec = find_command("murtavine_save_text_file");
  ASSERT_NE(spec, nullptr);
  EXPECT_EQ(spec->runs, Runs::async);
  ASSERT_EQ(spec->args.size(), 1u);
  EXPECT_EQ(spec->args[0].key, "request");
}

}  // namespace
}  // namespace murtavine::app::printing
