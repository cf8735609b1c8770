// The print request's reader, the print file and window naming, and the print command with a
// recording host in place of real windows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "murtavine/app/dispatch/testing.hpp"
#include "murtavine/app/printing/print_document.hpp"
#include "murtavine/app/printing/print_host.hpp"
#include "temp_folder.hpp"

namespace murtavine::app::printing {
namespace {

using dispatch::ArgType;
using dispatch::CommandSpec;
using dispatch::find_command;
using dispatch::Runs;

namespace fs = std::filesystem;
using nlohmann::json;

// Only selfPrint has a default in the object form. The paper sizes may be null or missing, while
// html and title must be there as strings. The positional form gets no default: two elements are
// refused, and with five the third one sets self_print.
TEST(PrintRequest, ReaderCases) {
  struct Case {
    const char* name;
    json value;
    // When set, the whole message has to match, so a change in the reader's wording fails here.
    const char* error;  // nullptr: accepted
    bool self_print = false;
  } cases[] = {
      {"selfPrint missing means false", {{"html", "<p>x</p>"}, {"title", "T"}}, nullptr, false},
      {"selfPrint true", {{"html", "h"}, {"title", "T"}, {"selfPrint", true}}, nullptr, true},
      {"selfPrint null refused",
       {{"html", "h"}, {"title", "T"}, {"selfPrint", nullptr}},
       "invalid type: null, expected a boolean"},
      {"selfPrint text refused",
       {{"html", "h"}, {"title", "T"}, {"selfPrint", "yes"}},
       "invalid type: string \"yes\", expected a boolean"},
      {"paper sizes null are absent",
       {{"html", "h"}, {"title", "T"}, {"paperWidthPx", nullptr}, {"paperHeightPx", nullptr}},
       nullptr},
      {"paper size text refused",
       {{"html", "h"}, {"title", "T"}, {"paperWidthPx", "998"}},
       "invalid type: string \"998\", expected f64"},
      {"unknown keys ignored", {{"html", "h"}, {"title", "T"}, {"extra", 1}}, nullptr},
      {"html missing", {{"title", "T"}}, "missing field `html`"},
      {"title missing", {{"html", "h"}}, "missing field `title`"},
      {"html null", {{"html", nullptr}, {"title", "T"}}, "invalid type: null, expected a string"},
      {"positional form", json::array({"h", "T", true, 998, 728}), nullptr, true},
      {"positional form too short", json::array({"h", "T"}),
       "invalid length 2, expected struct PrintDocumentRequest with 5 elements"},
      {"not a record", "text", "invalid type: string \"text\", expected struct PrintDocumentRequest"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read_print_document_request(c.value);
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, c.error);
    } else {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(r.value().self_print, c.self_print);
    }
  }
  // The table compares only self_print, so the sizes are checked here. 998.5 keeps its fraction,
  // and the missing height stays empty instead of becoming zero.
  auto sized = read_print_document_request(json::parse(R"({"html":"h","title":"T","paperWidthPx":998.5})"));
  ASSERT_TRUE(sized);
  EXPECT_EQ(sized.value().paper_width_px, 998.5);
  EXPECT_FALSE(sized.value().paper_height_px);
}

// The space, %, # and ? become %20, %25, %23 and %3F; left bare, # and ? would end the path part
// of the URL. The letter é is two bytes in UTF-8 and is escaped byte by byte as %C3%A9. Slashes
// stay.
TEST(PrintFileUrl, EncodesEveryByteButThePathCharacters) {
  struct Case {
    const char* path;
    const char* url;
  } cases[] = {
      {"/tmp/print/doc-1.html", "file:///tmp/print/doc-1.html"},
      {"/tmp/my docs/a%b#c?.html", "file:///tmp/my%20docs/a%25b%23c%3F.html"},
      {"/tmp/\xC3\xA9t\xC3\xA9/x.html", "file:///tmp/%C3%A9t%C3%A9/x.html"},
  };
  for (const auto& c : cases) {
    auto url = file_url(c.path);
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(url.value(), c.url);
  }
  // The refused path is repeated in full in the message.
  auto relative = file_url("print/doc.html");
  ASSERT_FALSE(relative);
  EXPECT_EQ(relative.error(), "invalid print file path: print/doc.html");
}

// Points XDG_DATA_HOME at a temporary folder so that print files land there and not in the user's
// data. The variable belongs to the whole process, so each test puts it back.
struct PrintFolder : ::testing::Test {
  TempFolder folder{"murtavine-print-job"};
  const fs::path dir = folder.path();
  std::string saved;
  void SetUp() override {
    // Copied before setenv, which may make the pointer from getenv invalid.
    if (const char* v = std::getenv("XDG_DATA_HOME")) saved = v;
    ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  }
  void TearDown() override {
    // An empty copy stands for a variable that was not set, so it is removed and not set to an
    // empty text.
    if (saved.empty())
      ::unsetenv("XDG_DATA_HOME");
    else
      ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  }
  // The data folder holds one folder per application identifier, with the print folder inside it.
  fs::path print_folder() const { return dir / "com.murtavine.test" / "print"; }
};

TEST_F(PrintFolder, JobWritesThePageAndNamesFileWindowAndTitle) {
  const shell::Paths paths("com.murtavine.test");
  // In field order: html, title, self_print, then the two paper sizes left empty.
  PrintDocumentRequest request{"<p>caf\xC3\xA9</p>", "  Plan: Q3 ", false, {}, {}};
  auto job = prepare_print_job(paths, request, 1700000000001);
  ASSERT_TRUE(job) << job.error();
  // The outer blanks go, then the colon and the inner space become two dashes, and the stamp
  // follows.
  EXPECT_EQ(job.value().file, print_folder() / "Plan--Q3-1700000000001.html");
  EXPECT_EQ(read_file(job.value().file), "<p>caf\xC3\xA9</p>");
  EXPECT_EQ(job.value().label, "murtavine-print-1700000000001");
  EXPECT_EQ(job.value().title, "Plan: Q3");
  // Plain joining gives the right URL only while the temporary folder's path has no byte that
  // needs escaping.
  EXPECT_EQ(job.value().url, "file://" + job.value().file.string());
  EXPECT_FALSE(job.value().self_print);

  // A blank title has two fallbacks: "document" for the file and "Document" for the window.
  auto blank = prepare_print_job(paths, {"x", "   ", true, {}, {}}, 1700000000002);
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank.value().file.filename(), "document-1700000000002.html");
  EXPECT_EQ(blank.value().title, "Document");
  EXPECT_TRUE(blank.value().self_print);
}

// Title and millisecond are equal, so only the stamp can tell the jobs apart. With equal stamps
// the second page would overwrite the first and both windows would have one label.
TEST_F(PrintFolder, TwoJobsOfOneMillisecondKeepTheirOwnFileAndWindow) {
  const shell::Paths paths("com.murtavine.test");
  auto first = prepare_print_job(paths, {"first page", "Same", false, {}, {}}, 1700000000500);
  auto second = prepare_print_job(paths, {"second page", "Same", false, {}, {}}, 1700000000500);
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_NE(first.value().file, second.value().file);
  EXPECT_NE(first.value().label, second.value().label);
  EXPECT_EQ(read_file(first.value().file), "first page");
  EXPECT_EQ(read_file(second.value().file), "second page");
}

TEST_F(PrintFolder, FolderThatCannotBeMadeFailsWithTheSystemText) {
  { std::ofstream(dir / "com.murtavine.test") << "a file where the folder should be"; }
  // A plain file stands where a folder is needed, so the job stops at making the folder, before
  // any stamp or page. The time given does not matter here.
  auto job = prepare_print_job(shell::Paths("com.murtavine.test"), {"x", "T", false, {}, {}}, 1);
  ASSERT_FALSE(job);
  EXPECT_EQ(job.error(), std::make_error_code(std::errc::not_a_directory).message());
}

// ---- the command -----------------------------------------------------------------------------

class RecordingHost final : public PrintHost {
 public:
  // The job is recorded before the failure is returned, so refused windows are counted too and
  // their labels can be read afterwards.
  shell::Result<void> open(const PrintJob& job) override {
    jobs.push_back(job);
    if (fail) return shell::Failure{"a window labelled " + job.label + " already exists"};
    return {};
  }
  std::vector<PrintJob> jobs;
  bool fail = false;
};

TEST_F(PrintFolder, PrintCommandWritesTheFileOpensTheWindowAndAnswersNull) {
  murtavine::app::dispatch::testing::TestApp app;
  auto host = std::make_shared<RecordingHost>();
  // Must come before the first print command: print_host keeps a host it finds and would otherwise
  // make the GTK one.
  app.app.manage<PrintHost>(host);

  auto printed = murtavine::app::dispatch::testing::call(
                     app.app, "murtavine_print_document",
                     {{"request", {{"html", "<p>page</p>"}, {"title", "Plan: Q3"}, {"paperWidthPx", nullptr}}}})
                     .wait();
  ASSERT_TRUE(printed);
  EXPECT_TRUE(printed->ok) << printed->value.dump();
  // The answer on success is a JSON null, with ok set.
  EXPECT_EQ(printed->value, nullptr);
  ASSERT_EQ(host->jobs.size(), 1u);
  const PrintJob& job = host->jobs[0];
  EXPECT_EQ(job.title, "Plan: Q3");
  EXPECT_TRUE(job.label.starts_with("murtavine-print-"));
  EXPECT_EQ(job.file.parent_path(), print_folder());
  EXPECT_TRUE(job.file.filename().string().starts_with("Plan--Q3-"));
  // "Plan--Q3-" has 9 characters and "murtavine-print-" has 16, so what is left on both sides is
  // the stamp, followed by ".html" in the file name.
  EXPECT_EQ(job.file.filename().string().substr(9), job.label.substr(16) + ".html");
  EXPECT_EQ(read_file(job.file), "<p>page</p>");
  EXPECT_FALSE(job.self_print);

  // A host failure becomes the command's error text unchanged.
  host->fail = true;
  auto refused_window = murtavine::app::dispatch::testing::call(app.app, "murtavine_print_document",
                                                                {{"request", {{"html", "x"}, {"title", "T"}}}})
                            .wait();
  ASSERT_TRUE(refused_window);
  EXPECT_FALSE(refused_window->ok);
  EXPECT_EQ(refused_window->value, "a window labelled " + host->jobs.back().label + " already exists");

  // Leaving selfPrint out is accepted above, but an explicit null is refused while the arguments
  // are read.
  auto refused_args =
      murtavine::app::dispatch::testing::call(app.app, "murtavine_print_document",
                                              {{"request", {{"html", "x"}, {"title", "T"}, {"selfPrint", nullptr}}}})
          .wait();
  ASSERT_TRUE(refused_args);
  EXPECT_FALSE(refused_args->ok);
  EXPECT_EQ(refused_args->value,
            "invalid args `request` for command `murtavine_print_document`: invalid type: null, expected a boolean");
  // Three calls but two jobs: the refused arguments never reached the host.
  EXPECT_EQ(host->jobs.size(), 2u);
}

// Unlike the save command, which is async, this one is registered as sync, and its one argument is
// read as a record.
TEST(PrintingCommandTable, PrintIsSyncWithItsRequest) {
  const CommandSpec* spec = find_command("murtavine_print_document");
  ASSERT_NE(spec, nullptr);
  EXPECT_EQ(spec->runs, Runs::sync);
  ASSERT_EQ(spec->args.size(), 1u);
  EXPECT_EQ(spec->args[0].key, "request");
  EXPECT_EQ(spec->args[0].type, ArgType::record);
}

}  // namespace
}  // namespace murtavine::app::printing
