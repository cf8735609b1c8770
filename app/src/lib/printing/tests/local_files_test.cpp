// Naming rules of saves and print jobs, whole-file writes, and the save command end to end
// with the headless application's dialog answer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>

#include "murtavine/app/dispatch/testing.hpp"
#include "murtavine/app/printing/local_files.hpp"
#include "temp_folder.hpp"

namespace murtavine::app::printing {
namespace {

using dispatch::CommandSpec;
using dispatch::find_command;
using dispatch::Runs;

namespace fs = std::filesystem;
using nlohmann::json;

// The colon and the space in "Plan: Q3" each become a dash and the two are not merged. A title
// with nothing usable left falls back to "document". The slug stops at 80 characters, while the
// window title is trimmed but keeps its punctuation.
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
  // Order matters: the first use of a millisecond gets the bare number and a repeat gets something
  // else. The next millisecond still gets its own bare number, so a repeat does not use up the one
  // after it.
  const auto a = unique_print_stamp(1700000000123);
  const auto b = unique_print_stamp(1700000000123);
  const auto c = unique_print_stamp(1700000000124);
  EXPECT_EQ(a, "1700000000123");
  EXPECT_NE(a, b);
  EXPECT_EQ(c, "1700000000124");
}

// The extension joins only the fallback name: "a\tb" becomes "a b" with no ".md", while "..- -.."
// has nothing left and becomes "document.md". The two bytes of "é" give a single dash in "a-.md";
// at the start of a name that dash goes, together with the dot after it, which leaves "md".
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
  // 130 letters are cut to 120 in all, with no extension added on top.
  EXPECT_EQ(default_save_file_name(std::string(130, 'n'), "md").size(), 120u);
  // Blanks, a leading dot and letter case do not count in the lookup, and either spelling of a
  // type finds the filter. An unknown extension gives no filter.
  auto md = save_filter("  .MARKDOWN ");
  ASSERT_TRUE(md);
  EXPECT_EQ(md->name, "Markdown");
  EXPECT_EQ(md->extensions, (std::vector<std::string>{"md", "markdown"}));
  auto html = save_filter("htm");
  ASSERT_TRUE(html);
  EXPECT_EQ(html->name, "HTML");
  EXPECT_FALSE(save_filter("txt"));
}

// Members are initialised in order and dir reads folder, so folder has to stay first.
struct SaveFixture : ::testing::Test {
  TempFolder folder{"murtavine-save"};
  const fs::path dir = folder.path();
};

TEST_F(SaveFixture, WriteReplacesTheTargetWholeAndLeavesNoTemporaryFile) {
  // The old text is longer than the new, so a write that failed to cut the file would leave a
  // visible tail.
  const auto target = dir / "doc.md";
  { std::ofstream(target) << "old and longer contents"; }
  ASSERT_TRUE(write_text_file(target, "new"));
  EXPECT_EQ(read_file(target), "new");
  // One entry in the folder means the target alone is left.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  // The writer does not create missing parent folders; it fails with a text.
  auto failed = write_text_file(dir / "missing" / "x.md", "x");
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().empty());
}

TEST_F(SaveFixture, ReplacingAFileKeepsItsModeAndRespectsWriteProtection) {
  const auto target = dir / "private.md";
  { std::ofstream(target) << "secret"; }
  // A file newly made in the target's place would get the default mode, so this narrow one shows
  // whether the old mode is carried over.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(write_text_file(target, "still private"));
  EXPECT_EQ(read_file(target), "still private");
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  if (::geteuid() == 0) return;  // root may write a read-only file
  // The folder is still writable, so a rename over the file would succeed. The refusal therefore
  // has to come from the file's own permission.
  fs::permissions(target, fs::perms::owner_read);
  auto refused = write_text_file(target, "overwritten");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), std::strerror(EACCES));
  EXPECT_EQ(read_file(target), "still private");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// A save answers true and a cancelled dialog answers false, both with ok set. A path that cannot
// be used clears ok and puts the message in value.
TEST_F(SaveFixture, SaveCommandAnswersTrueFalseOrAMessage) {
  murtavine::app::dispatch::testing::TestApp app;
  const auto target = dir / "out.html";
  app.headless->set_save_dialog_answer(target);
  json request = {{"request", {{"contents", "<p>é</p>"}, {"extension", "html"}, {"filename", "Page"}}}};
  auto saved = murtavine::app::dispatch::testing::call(app.app, "murtavine_save_text_file", request).wait();
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->ok);
  EXPECT_EQ(saved->value, true);
  EXPECT_EQ(read_file(target), "<p>é</p>");

  app.headless->set_save_dialog_answer(std::nullopt);
  auto cancelled = murtavine::app::dispatch::testing::call(app.app, "murtavine_save_text_file", request).wait();
  ASSERT_TRUE(cancelled);
  EXPECT_TRUE(cancelled->ok);
  EXPECT_EQ(cancelled->value, false);

  // A relative answer is refused with a message for the user, not resolved against the working
  // directory.
  app.headless->set_save_dialog_answer(fs::path("relative.md"));
  auto relative = murtavine::app::dispatch::testing::call(app.app, "murtavine_save_text_file", request).wait();
  ASSERT_TRUE(relative);
  EXPECT_FALSE(relative->ok);
  EXPECT_EQ(relative->value, "Choose a local file path to save this document.");

  auto refused = murtavine::app::dispatch::testing::call(app.app, "murtavine_save_text_file",
                                                         {{"request", {{"contents", "x"}, {"extension", "md"}}}})
                     .wait();
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->ok);
  EXPECT_TRUE(refused->value.is_string());
}

// Saves through the command as the program runs it: the dialog answers `target`.
struct SaveCommandFixture : SaveFixture {
  murtavine::app::dispatch::testing::TestApp app;

  // The dialog answer must be set before the call, since it decides where the text goes; the
  // suggested name "notes" plays no part in that. A command that gives no answer is recorded as a
  // failure, and the default Outcome lets the caller's own checks go on.
  murtavine::app::dispatch::testing::Outcome save(const fs::path& target, const std::string& contents) {
    app.headless->set_save_dialog_answer(target);
    json request = {{"request", {{"contents", contents}, {"extension", "md"}, {"filename", "notes"}}}};
    auto outcome = murtavine::app::dispatch::testing::call(app.app, "murtavine_save_text_file", request).wait();
    EXPECT_TRUE(outcome) << "no answer";
    return outcome.value_or(murtavine::app::dispatch::testing::Outcome{});
  }
  // A directory iterator gives entries in no fixed order, so the names are sorted before they are
  // compared with a written list.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // lstat does not follow links, so for a symbolic link this is the inode of the link itself.
  static ino_t inode(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_ino;
  }
};

// Makes the folder unwritable for this process while it lives. Root passes every permission
// check, so as root the whole process (all its threads) takes the effective user "nobody".
class FolderNotWritable {
 public:
  explicit FolderNotWritable(fs::path dir) : dir_(std::move(dir)) {
    if (::geteuid() == 0) {
      as_nobody_ = ::seteuid(kNobody) == 0;
    } else {
      // Read and execute stay, so files inside can still be listed and opened; only making,
      // renaming and removing entries is barred.
      fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    }
  }
  // Only the effective user was changed, so the process may still go back to root. If root could
  // not change user, neither branch runs, as there is nothing to undo.
  ~FolderNotWritable() {
    if (as_nobody_) {
      EXPECT_EQ(::seteuid(0), 0);
    } else if (::geteuid() != 0) {
      fs::permissions(dir_, fs::perms::owner_all);
    }
  }
  // False only for root that could not become the other user; the folder would then still be
  // writable and a test would prove nothing.
  bool active() const { return as_nobody_ || ::geteuid() != 0; }
  // A copy would give the access back when it is destroyed, while the first object still counts on
  // the lock.
  FolderNotWritable(const FolderNotWritable&) = delete;
  FolderNotWritable& operator=(const FolderNotWritable&) = delete;

  static constexpr uid_t kNobody = 65534;

 private:
  fs::path dir_;
  bool as_nobody_ = false;
};

TEST_F(SaveCommandFixture, WritableFileInAFolderThatIsNotIsWrittenInPlace) {
  const auto target = dir / "shared.md";
  { std::ofstream(target) << "old text that is longer than the new"; }
  // Everyone may read and write the file, because under root the save runs as a user who does not
  // own it.
  fs::permissions(target, fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
  // Others can enter and list the folder but not write to it, so the user taken on by
  // FolderNotWritable still reaches the file.
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                           fs::perms::others_exec);
  // The same inode afterwards shows that the text went into the existing file and no new file was
  // renamed over it.
  const ino_t before = inode(target);
  // Declared outside the block so that the checks run after the folder's access is restored.
  murtavine::app::dispatch::testing::Outcome saved;
  {
    FolderNotWritable locked(dir);
    ASSERT_TRUE(locked.active()) << "cannot take away the folder's write permission";
    // AT_EACCESS asks for the effective user. Without it the check would use the real user, which
    // is still root in a root run.
    ASSERT_NE(::faccessat(AT_FDCWD, dir.c_str(), W_OK, AT_EACCESS), 0);
    saved = save(target, "new text");
  }
  EXPECT_TRUE(saved.ok) << saved.value.dump();
  EXPECT_EQ(saved.value, true);
  EXPECT_EQ(read_file(target), "new text");
  EXPECT_EQ(inode(target), before);
  EXPECT_EQ(names(), std::vector<std::string>{"shared.md"});

  // A new file in that folder still fails with the system's text.
  {
    FolderNotWritable locked(dir);
    saved = save(dir / "new.md", "x");
  }
  EXPECT_FALSE(saved.ok);
  EXPECT_EQ(saved.value, std::strerror(EACCES));
}

TEST_F(SaveCommandFixture, SymbolicLinksAreFollowedToTheFileTheyName) {
  // chain.md leads to relative.md, which leads to real/doc.md; dangling.md names a file that does
  // not exist yet.
  fs::create_directories(dir / "real");
  const auto real = dir / "real" / "doc.md";
  { std::ofstream(real) << "old"; }
  fs::create_symlink("real/doc.md", dir / "relative.md");  // relative to the link's folder
  fs::create_symlink(dir / "relative.md", dir / "chain.md");
  fs::create_symlink("real/fresh.md", dir / "dangling.md");

  auto saved = save(dir / "chain.md", "through two links");
  EXPECT_EQ(saved.value, true) << saved.value.dump();
  EXPECT_EQ(read_file(real), "through two links");
  // A rename over the path as given would have turned the link into a plain file and left
  // real/doc.md old.
  EXPECT_TRUE(fs::is_symlink(dir / "chain.md"));
  EXPECT_TRUE(fs::is_symlink(dir / "relative.md"));

  // A link to a missing file is no error: the save creates the file it names, in that file's
  // folder.
  saved = save(dir / "dangling.md", "made through the link");
  EXPECT_EQ(saved.value, true) << saved.value.dump();
  EXPECT_TRUE(fs::is_symlink(dir / "dangling.md"));
  EXPECT_EQ(read_file(dir / "real" / "fresh.md"), "made through the link");
  EXPECT_EQ(names(), (std::vector<std::string>{"chain.md", "dangling.md", "real", "relative.md"}));

  // Each of these links names the other, so following them never ends at a file and the save must
  // give up with the system's text.
  fs::create_symlink("loop-b", dir / "loop-a");
  fs::create_symlink("loop-a", dir / "loop-b");
  saved = save(dir / "loop-a", "x");
  EXPECT_FALSE(saved.ok);
  EXPECT_EQ(saved.value, std::strerror(ELOOP));
}

TEST_F(SaveCommandFixture, NameNearTheFileSystemLimitIsSaved) {
  // 250 + 3 is 253 bytes, and the second name below has 254. A temporary name made by adding a
  // suffix to the target's name would pass the limit, so its length must not depend on the target.
  // The first save replaces a file and the second makes a new one.
  const std::string name = std::string(250, 'n') + ".md";  // 253 bytes of the 255 allowed
  const auto target = dir / name;
  { std::ofstream(target) << "old"; }
  auto saved = save(target, "long name");
  EXPECT_EQ(saved.value, true) << saved.value.dump();
  EXPECT_EQ(read_file(target), "long name");
  saved = save(dir / (std::string(251, 'm') + ".md"), "new long name");
  EXPECT_EQ(saved.value, true) << saved.value.dump();
  EXPECT_EQ(names().size(), 2u);
}

TEST_F(SaveCommandFixture, HardLinkedFileKeepsItsInodeSoEveryNameSeesTheText) {
  const auto target = dir / "doc.md";
  const auto other = dir / "other-name.md";
  { std::ofstream(target) << "old text, longer than the new"; }
  // Both names share one inode. Replacing doc.md by rename would give it a new inode and leave
  // other-name.md with the old text, so this save has to write in place.
  fs::create_hard_link(target, other);
  auto saved = save(target, "new");
  EXPECT_EQ(saved.value, true) << saved.value.dump();
  EXPECT_EQ(read_file(other), "new");
  EXPECT_EQ(inode(target), inode(other));
  EXPECT_EQ(fs::hard_link_count(target), 2u);
}

TEST_F(SaveCommandFixture, ReplacedFileKeepsOwnerAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another owner";
  const auto target = dir / "theirs.md";
  { std::ofstream(target) << "old"; }
  // The test runs as root, so a replacement file would belong to root unless the save carries the
  // owner and group over.
  ASSERT_EQ(::chown(target.c_str(), FolderNotWritable::kNobody, FolderNotWritable::kNobody), 0);
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  auto saved = save(target, "new");
  EXPECT_EQ(saved.value, true) << saved.value.dump();
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, FolderNotWritable::kNobody);
  EXPECT_EQ(st.st_gid, FolderNotWritable::kNobody);
  // The mask drops the file type and keeps the permission bits: 0600 for the owner plus 0040 for
  // the group gives 0640.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Seven entries are set up. The save removes the first two and adds report.md, which leaves the
// six listed at the end. What stays is a locked file, names that do not fit the temporary pattern,
// and a folder whose name does fit.
TEST_F(SaveCommandFixture, StaleTemporaryFilesOfInterruptedSavesAreRemovedAtTheNextSave) {
  const auto write = [&](const std::string& name) { std::ofstream(dir / name) << "partial"; };
  write(".murtavine-save-ab12cd34");     // left by a killed save
  write(".report.md.saving-123456789");  // left by an earlier version
  write(".murtavine-save-live0001");     // held by a save still running
  write(".notes.saving-draft");          // the user's own files
  write(".murtavine-save-ab12");
  write("report.md.saving-1");
  fs::create_directory(dir / ".murtavine-save-dir00000");
  // A live save holds its lock on the file until it is renamed.
  const int live = ::open((dir / ".murtavine-save-live0001").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(live, 0);
  // An flock belongs to the open file, not to the process, so the save meets it as a conflict even
  // though it runs in this same process. The descriptor must stay open until the save is done.
  ASSERT_EQ(::flock(live, LOCK_EX), 0);

  auto saved = save(dir / "report.md", "whole");
  ::close(live);
  EXPECT_EQ(saved.value, true) << saved.value.dump();
  EXPECT_EQ(read_file(dir / "report.md"), "whole");
  EXPECT_EQ(names(),
            (std::vector<std::string>{".murtavine-save-ab12", ".murtavine-save-dir00000", ".murtavine-save-live0001",
                                      ".notes.saving-draft", "report.md", "report.md.saving-1"}));
}

// No threads of an application here: the child forks from a single-threaded test.
TEST_F(SaveFixture, SaveKilledMidWayLeavesTheTargetWholeAndTheNextSaveCleansUp) {
  // The old text has to survive, since the new text goes to a temporary file first.
  const auto target = dir / "big.md";
  { std::ofstream(target) << "old whole text"; }
  // A child stops inside the save, after its temporary file is made: as a kill -9 would leave it.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child must end in here, by the signal or by _exit, which skips the destructors; otherwise
  // it would run the fixture's clean-up on the folder the parent still uses.
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_DFL);
    // The text is 1 MiB against a limit of 4096 bytes, so the save cannot finish. SIGXFSZ is set
    // to its default action first because an ignored signal would turn the kill into a plain write
    // error.
    struct rlimit limit {
      4096, 4096
    };
    ::setrlimit(RLIMIT_FSIZE, &limit);  // the write past 4 KiB kills the child
    (void)write_text_file(target, std::string(1 << 20, 'x'));
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A normal exit would mean that the limit never struck, and the checks below would show nothing
  // about an interrupted save.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child was meant to die inside the save";
  EXPECT_EQ(read_file(target), "old whole text");
  const auto count = [&] { return std::distance(fs::directory_iterator(dir), fs::directory_iterator()); };
  EXPECT_EQ(count(), 2);  // the target and the temporary file the child left

  // The child's lock ended with the child, so this save can take its file for stale and remove it,
  // which brings the count from 2 back to 1.
  ASSERT_TRUE(write_text_file(target, "new"));
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(count(), 1);
}

TEST(PrintingCommandTable, SaveIsAsyncWithItsRequest) {
  const CommandSpec* spec = find_command("murtavine_save_text_file");
  // An unknown name gives a null pointer, so this must stop the test before spec is read; the size
  // check guards args[0] in the same way.
  ASSERT_NE(spec, nullptr);
  EXPECT_EQ(spec->runs, Runs::async);
  ASSERT_EQ(spec->args.size(), 1u);
  EXPECT_EQ(spec->args[0].key, "request");
}

}  // namespace
}  // namespace murtavine::app::printing
