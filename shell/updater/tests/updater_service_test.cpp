// The updater against a real HTTPS server on loopback, trusting a test-only CA.
#include "murtavine/updater/updater_service.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "test_support.hpp"

namespace murtavine::updater {
namespace {

using namespace testing;
using nlohmann::json;

// Bound on each wait for a callback or a background install, so that an answer that never comes
// fails the test instead of hanging it.
constexpr auto kWait = std::chrono::seconds(30);

// An HTTPS update server: the manifest, named packages and a download that breaks off.
class UpdateServer {
 public:
  // The handlers run on the server's own threads while the test changes manifests and packages, so
  // they take mutex_ around that shared state. port_ and release_ are read without it: port_ is
  // set before the listening thread starts, and release_ is never reassigned.
  explicit UpdateServer(const TestPki& pki) : server_(pki.server_cert.c_str(), pki.server_key.c_str()) {
    server_.Get("/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      ++manifest_hits_;
      res.status = manifest_status_;
      // A 204 response carries no body, so the stored text is ignored for that status.
      if (manifest_status_ != 204) res.set_content(manifest_body_, "application/json");
    });
    server_.Get(R"(/pkg/(\w+))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      // Counted before the lookup, so a request that ends in 404 also counts as a hit.
      ++package_hits_;
      auto it = packages_.find(req.matches[1]);
      if (it == packages_.end()) {
        res.status = 404;
        return;
      }
      res.set_content(it->second, "application/octet-stream");
    });
    server_.Get("/truncated", [this](const httplib::Request&, httplib::Response& res) {
      std::string data;
      {
        // Only the copy needs the lock. The content provider runs after this handler has returned
        // and works on its own copy of the bytes.
        std::lock_guard lock(mutex_);
        ++package_hits_;
        data = packages_.at("good");
      }
      res.set_content_provider(data.size(), "application/octet-stream",
                               [data](size_t offset, size_t, httplib::DataSink& sink) {
                                 // The declared length is the full size, but only half is sent.
                                 // With the 25-byte good package the first call writes 12 bytes;
                                 // the next call comes with offset 12 and returns false, which
                                 // ends the response 13 bytes short.
                                 if (offset == 0) sink.write(data.data(), data.size() / 2);
                                 return offset == 0;  // then the connection breaks off
                               });
    });
    // The first half at once, the rest once the test releases it.
    server_.Get("/held", [this](const httplib::Request&, httplib::Response& res) {
      std::string data;
      {
        std::lock_guard lock(mutex_);
        ++package_hits_;
        data = packages_.at("good");
      }
      // The provider captures its own copy of the shared_future, because it outlives this handler
      // and more than one request may wait for the same release.
      auto release = release_;
      res.set_content_provider(data.size(), "application/octet-stream",
                               [data, release](size_t offset, size_t, httplib::DataSink& sink) {
                                 const std::size_t half = data.size() / 2;
                                 // For the 25-byte package this sends 12 bytes. The next call has
                                 // offset 12, blocks until release_held(), and then sends the
                                 // remaining 13.
                                 if (offset == 0) return sink.write(data.data(), half);
                                 release.wait();
                                 return sink.write(data.data() + offset, data.size() - offset);
                               });
    });
    server_.Get("/to-http", [this](const httplib::Request&, httplib::Response& res) {
      // The target is the real package on the same port, so following the redirect is wrong only
      // because it drops from HTTPS to plain HTTP.
      res.set_redirect("http://127.0.0.1:" + std::to_string(port_) + "/pkg/good");
    });
    // Binding before the thread starts gives url() and the handlers a known port as soon as the
    // constructor returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() before the loop runs would be lost and the join would hang.
    for (int i = 0; i < 500 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~UpdateServer() {
    // Must come before stop() and join(): a /held response still waiting for its second half would
    // keep a server thread blocked, and the join would never return.
    release_held();
    server_.stop();
    thread_.join();
  }

  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  int port() const { return port_; }
  void set_manifest(int status, std::string body) {
    std::lock_guard lock(mutex_);
    manifest_status_ = status;
    manifest_body_ = std::move(body);
  }
  void set_package(const std::string& name, std::string data) {
    std::lock_guard lock(mutex_);
    packages_[name] = std::move(data);
  }
  int manifest_hits() const {
    std::lock_guard lock(mutex_);
    return manifest_hits_;
  }
  void release_held() {
    std::lock_guard lock(mutex_);
    // A promise can be set only once and a second set_value() throws. The flag lets a test release
    // the download and the destructor call this again.
    if (!released_) release_promise_.set_value();
    released_ = true;
  }
  int package_hits() const {
    std::lock_guard lock(mutex_);
    return package_hits_;
  }

 private:
  httplib::SSLServer server_;
  std::thread thread_;
  int port_ = 0;
  // Mutable so that the const hit counters can lock it too.
  mutable std::mutex mutex_;
  std::promise<void> release_promise_;
  // Initialised from release_promise_, so it has to be declared after it.
  std::shared_future<void> release_ = release_promise_.get_future().share();
  bool released_ = false;
  // Until a test calls set_manifest() the server answers that there is no update.
  int manifest_status_ = 204;
  std::string manifest_body_;
  std::map<std::string, std::string> packages_;
  int manifest_hits_ = 0, package_hits_ = 0;
};

// The manifest carries the whole text of the minisign signature file as one base64 string,
// comments included.
json entry(const std::string& url, const std::string& signature_text) {
  return {{"url", url}, {"signature", base64(signature_text)}};
}

// The default platform is the one these tests expect the updater to look for. Naming another one
// makes a manifest that has no package for the running program.
json manifest(const std::string& version, const json& package, const std::string& platform = "linux-x86_64") {
  return {{"version", version},
          {"notes", "Bug fixes"},
          {"pub_date", "2026-11-02T10:00:00Z"},
          {"platforms", {{platform, package}}}};
}

// Keys, certificates and signatures are made once for the suite and only read afterwards. Each
// test gets its own server, work folder and old program, so hit counts and leftover files never
// carry over from one test to the next.
class UpdaterServiceTest : public ::testing::Test {
 protected:
  struct Shared {
    // Declared first because members are initialised in this order, and the keys and certificates
    // below are generated inside this folder.
    TempDir dir;
    MinisignKeys keys, other_keys;
    TestPki pki, other_pki;
    std::string good, old_program = "#!/bin/sh\necho old\n";
    std::string sig_prehashed, sig_legacy, sig_by_other, sig_changed_comment;
    Shared()
        : keys(MinisignKeys::generate(dir, "release")),
          other_keys(MinisignKeys::generate(dir, "other")),
          pki(TestPki::generate(dir, "trusted")),
          other_pki(TestPki::generate(dir, "untrusted")) {
      // A runnable script rather than random bytes, so that a test can start the installed file
      // and read its output.
      good = "#!/bin/sh\necho new 1.7.2\n";
      const auto file = dir / "package";
      write_file(file, good);
      // All the signatures are made over the same file, so each bad one differs from this valid
      // one in a single respect.
      sig_prehashed = keys.sign(file);
      sig_legacy = keys.sign(file, true, "murtavine 1.7.2");
      sig_by_other = other_keys.sign(file);
      // The leading newline matters: the first line of a minisign signature starts with "untrusted
      // comment: ", which also contains the words searched for. Adding 1 steps over the newline to
      // the "t" of "trusted".
      auto nl = sig_prehashed.find("\ntrusted comment: ") + 1;
      sig_changed_comment = sig_prehashed;
      // "trusted comment: " is 17 characters long, so the x becomes the first character of the
      // comment's text. The signature over the package stays valid; only the second signature,
      // which also covers the trusted comment, can reveal the change.
      sig_changed_comment.insert(nl + 17, "x");
    }
  };
  static void SetUpTestSuite() { shared_ = std::make_unique<Shared>(); }
  static void TearDownTestSuite() { shared_.reset(); }

  void SetUp() override {
    server_ = std::make_unique<UpdateServer>(s().pki);
    std::string changed = s().good;
    // The last byte, a newline, becomes an exclamation mark. The length stays the same, so a size
    // check could not tell this package from the good one.
    changed.back() = '!';
    server_->set_package("good", s().good);
    server_->set_package("changed", changed);
    target_ = work_ / "murtavine";
    write_file(target_, s().old_program);
    chmod(target_.c_str(), 0755);
  }

  static Shared& s() { return *shared_; }
  UpdaterOptions options(const std::string& endpoint) const {
    UpdaterOptions o;
    o.endpoints = {endpoint};
    o.public_key = s().keys.pub_base64();
    // The fixed point for the version cases: 1.7.2 is an update, while 1.7.1, 1.6.9 and 1.7.1-rc.1
    // are not.
    o.current_version = shell::SemVer::parse("1.7.1").value();
    o.target = target_;
    // The server's certificate comes from a test authority, so the updater has to be told to trust
    // it.
    o.ca_file = s().pki.ca_cert;
    return o;
  }
  std::unique_ptr<UpdaterService> updater() const {
    return std::make_unique<UpdaterService>(options(server_->url("/latest.json")));
  }
  // Checks both halves of a refused update: the program keeps its old bytes, and it is the only
  // entry in the work folder, so no partial download stays beside it.
  void expect_untouched(const std::string& name) const {
    EXPECT_EQ(read_file(target_), s().old_program) << name;
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(work_.path())) ++files;
    EXPECT_EQ(files, 1u) << name << ": a temporary file was left behind";
  }

  // Static because GoogleTest builds a new fixture object for each test, while the suite's keys
  // have to outlive them all.
  static inline std::unique_ptr<Shared> shared_;
  std::unique_ptr<UpdateServer> server_;
  TempDir work_;
  fs::path target_;
};

TEST_F(UpdaterServiceTest, TamperedOrRefusedUpdatesInstallNothing) {
  // NoUpdate means the check succeeds but finds nothing. CheckFails means the check itself reports
  // an error. InstallFails means the check finds the update and the refusal comes only when it is
  // downloaded or verified.
  enum class Outcome { NoUpdate, CheckFails, InstallFails };
  const auto& sh = s();
  const std::string pkg = server_->url("/pkg/good");
  struct Case {
    const char* name;
    int status;
    json body;
    Outcome outcome;
    std::string error;  // part of the failure text
  };
  // The http package points at port 1, where no server of this test listens, yet the expected text
  // is about HTTPS: the scheme has to be refused before a connection is tried. "no entry, older
  // version" pins the order of checks: a missing platform is an error even when the version would
  // not be an update. 1.7.1-rc.1 ranks below 1.7.1 under semantic versioning.
  const Case cases[] = {
      {"changed package byte", 200, manifest("1.7.2", entry(server_->url("/pkg/changed"), sh.sig_prehashed)),
       Outcome::InstallFails, "does not verify"},
      {"signed by another key", 200, manifest("1.7.2", entry(pkg, sh.sig_by_other)), Outcome::InstallFails,
       "another key"},
      {"changed trusted comment", 200, manifest("1.7.2", entry(pkg, sh.sig_changed_comment)), Outcome::InstallFails,
       "trusted comment"},
      {"signature not base64", 200, manifest("1.7.2", json{{"url", pkg}, {"signature", "%%%"}}), Outcome::InstallFails,
       "base64"},
      {"truncated download", 200, manifest("1.7.2", entry(server_->url("/truncated"), sh.sig_prehashed)),
       Outcome::InstallFails, "update request failed"},
      {"package missing", 200, manifest("1.7.2", entry(server_->url("/pkg/nothing"), sh.sig_prehashed)),
       Outcome::InstallFails, "status 404"},
      {"package over http", 200, manifest("1.7.2", entry("http://127.0.0.1:1/pkg/good", sh.sig_prehashed)),
       Outcome::InstallFails, "HTTPS"},
      {"redirect to http", 200, manifest("1.7.2", entry(server_->url("/to-http"), sh.sig_prehashed)),
       Outcome::InstallFails, "update request failed"},
      {"no entry for this platform", 200, manifest("1.7.2", entry(pkg, sh.sig_prehashed), "windows-x86_64"),
       Outcome::CheckFails, "no package for this platform"},
      {"no entry, older version", 200, manifest("1.0.0", entry(pkg, sh.sig_prehashed), "darwin-aarch64"),
       Outcome::CheckFails, "no package for this platform"},
      {"no update (204)", 204, nullptr, Outcome::NoUpdate, ""},
      {"equal version", 200, manifest("1.7.1", entry(pkg, sh.sig_prehashed)), Outcome::NoUpdate, ""},
      {"older version", 200, manifest("1.6.9", entry(pkg, sh.sig_prehashed)), Outcome::NoUpdate, ""},
      {"pre-release of the same version", 200, manifest("1.7.1-rc.1", entry(pkg, sh.sig_prehashed)), Outcome::NoUpdate,
       ""},
      {"server error", 500, "oops", Outcome::CheckFails, "status 500"},
      {"unreadable manifest", 200, "not json", Outcome::CheckFails, "not a JSON object"},
  };
  for (const auto& c : cases) {
    // Strings are sent raw. dump() would put quotes around "not json" and turn it into a valid
    // JSON string, which would test a different failure.
    server_->set_manifest(c.status, c.body.is_string() ? c.body.get<std::string>() : c.body.dump());
    // The server keeps counting across the cases, so each case compares with its own starting
    // value.
    const int package_hits = server_->package_hits();
    // A new updater for each case, so that an update found in the previous one cannot be installed
    // in this one.
    auto u = updater();
    auto checked = u->check_now();
    if (c.outcome == Outcome::CheckFails) {
      ASSERT_FALSE(checked.ok()) << c.name;
      EXPECT_NE(checked.error().find(c.error), std::string::npos) << c.name << ": " << checked.error();
    } else {
      ASSERT_TRUE(checked.ok()) << c.name << ": " << checked.error();
      // Of the two outcomes that reach this branch, only InstallFails expects an update to be
      // found.
      EXPECT_EQ(checked.value().has_value(), c.outcome == Outcome::InstallFails) << c.name;
    }
    // Called even when the check failed or found nothing. The install must then fail by itself,
    // without fetching a package.
    auto installed = u->download_and_install_now();  // what the page can still ask for
    EXPECT_FALSE(installed.ok()) << c.name;
    if (c.outcome == Outcome::InstallFails) {
      EXPECT_NE(installed.error().find(c.error), std::string::npos) << c.name << ": " << installed.error();
    } else {
      EXPECT_EQ(server_->package_hits(), package_hits) << c.name << ": nothing may be downloaded";
    }
    expect_untouched(c.name);
  }
}

TEST_F(UpdaterServiceTest, InsecureOrUntrustedEndpointsAreRefused) {
  // The offered update is valid in every way, so only the endpoint or its certificate can be the
  // reason for a refusal.
  server_->set_manifest(200, manifest("1.7.2", entry(server_->url("/pkg/good"), s().sig_prehashed)).dump());
  {
    UpdaterService u(options("http://127.0.0.1:" + std::to_string(server_->port()) + "/latest.json"));
    auto r = u.check_now();
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("HTTPS"), std::string::npos) << r.error();
    EXPECT_EQ(server_->manifest_hits(), 0);
  }
  {
    // The same server, but the updater trusts only the other authority.
    auto o = options(server_->url("/latest.json"));
    // Nothing else changes from the working setup, so the failure comes from the certificate
    // check.
    o.ca_file = s().other_pki.ca_cert;
    UpdaterService u(o);
    auto r = u.check_now();
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("update request failed"), std::string::npos) << r.error();
  }
  expect_untouched("endpoints");
}

// Downloads that an interrupted update (kill -9) left beside the program go at the next check;
// one that a running download holds locked, or one too young to tell, stays.
TEST_F(UpdaterServiceTest, TheNextCheckRemovesDownloadsThatInterruptedUpdatesLeft) {
  const fs::path folder = target_.parent_path();
  // Writes a leftover beside the program. An old one is dated three hours back, past the grace
  // period; the others keep the current time.
  const auto plant = [&](const std::string& name, bool old) {
    fs::path p = folder / name;
    write_file(p, std::string(4096, 'x'));
    if (old) fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(3));
    return p;
  };
  const auto stale1 = plant(".murtavine.update-a1B2c3", true);
  // A suffix of 12 characters instead of 6, so the clean-up cannot depend on one fixed suffix
  // length.
  const auto stale2 = plant(".murtavine.update-Zz9Yy8Xx7Ww6", true);
  const auto young = plant(".murtavine.update-young1", false);
  const auto running = plant(".murtavine.update-running", true);
  // Old and unlocked like the stale ones, but named after another program, so it is not this
  // updater's to remove.
  const auto other = plant(".other.update-a1B2c3", true);
  const int running_fd = open(running.c_str(), O_RDONLY);
  ASSERT_GE(running_fd, 0);
  // flock() locks belong to the open file description, not to the process. The updater opens the
  // file for itself and so meets this lock as a conflict, although both run in the same process.
  ASSERT_EQ(flock(running_fd, LOCK_EX), 0);

  // The same version as the running one: the clean-up belongs to the check and has to happen even
  // when no update is found.
  server_->set_manifest(200, manifest("1.7.1", entry(server_->url("/pkg/good"), s().sig_prehashed)).dump());
  auto u = updater();
  auto checked = u->check_now();
  ASSERT_TRUE(checked.ok()) << checked.error();
  EXPECT_FALSE(fs::exists(stale1));
  EXPECT_FALSE(fs::exists(stale2));
  EXPECT_TRUE(fs::exists(young));
  EXPECT_TRUE(fs::exists(running));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_EQ(read_file(target_), s().old_program);

  // Its download ended (the process died): the next check takes it too.
  close(running_fd);
  // Closing the only descriptor dropped the lock, and the file's age was already past the grace,
  // so nothing protects it any more.
  ASSERT_TRUE(u->check_now().ok());
  EXPECT_FALSE(fs::exists(running));
  EXPECT_TRUE(fs::exists(young));
}

// Another instance's download in progress holds its file: a check meanwhile leaves it alone, even
// past the grace, and the download still completes.
TEST_F(UpdaterServiceTest, ACheckLeavesADownloadInProgressAlone) {
  server_->set_manifest(200, manifest("1.7.2", entry(server_->url("/held"), s().sig_prehashed)).dump());
  auto downloading = updater();
  ASSERT_TRUE(downloading->check_now().ok());
  // The download blocks until the second half is released, so it needs a thread of its own while
  // this one looks at the folder.
  auto installed = std::async(std::launch::async, [&] { return downloading->download_and_install_now(); });
  std::optional<fs::path> partial;
  // Polls for up to 30 seconds, 3000 rounds of 10 ms. A size above zero shows that the first half
  // has reached the disk and the download is truly under way.
  for (int i = 0; i < 3000 && !partial; ++i) {
    for (const auto& e : fs::directory_iterator(work_.path())) {
      if (e.path().filename().string().starts_with(".murtavine.update-") && fs::file_size(e.path()) > 0) {
        partial = e.path();
      }
    }
    if (!partial) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A failed ASSERT returns from the test, and the future from std::async waits for its thread
  // when destroyed. Without the release that thread would still be waiting for the held half, and
  // the test would hang.
  if (!partial) server_->release_held();
  ASSERT_TRUE(partial) << "the download never started";
  // Dating the file back takes away the protection of its age, so only the running download's lock
  // can keep it.
  fs::last_write_time(*partial, fs::file_time_type::clock::now() - std::chrono::hours(3));

  auto checking = updater();
  ASSERT_TRUE(checking->check_now().ok());
  EXPECT_TRUE(fs::exists(*partial));
  server_->release_held();
  ASSERT_EQ(installed.wait_for(kWait), std::future_status::ready);
  auto result = installed.get();
  ASSERT_TRUE(result.ok()) << result.error();
  // The check must not have disturbed the other instance: its package still arrives whole,
  // verifies and replaces the program.
  EXPECT_EQ(read_file(target_), s().good);
}

TEST_F(UpdaterServiceTest, SignedPackagesReplaceTheProgramInPlace) {
  const auto& sh = s();
  const std::string pkg = server_->url("/pkg/good");
  // The other manifest form: no platforms table, the version under "name", and the URL and
  // signature at the top level.
  json single{{"name", "1.7.2"}, {"url", pkg}, {"signature", base64(sh.sig_legacy)}};
  for (const auto& [name, body] :
       {std::pair{"prehashed, platform entry", manifest("1.7.2", entry(pkg, sh.sig_prehashed))},
        std::pair{"legacy, single package", single}}) {
    // The first pass has replaced the program, so the old one is put back; otherwise the second
    // pass would succeed without installing anything.
    write_file(target_, sh.old_program);
    // Not the 0755 that SetUp() gives, so a mode that survives the install must have come from the
    // replaced file.
    chmod(target_.c_str(), 0750);
    server_->set_manifest(200, body.dump());
    auto u = updater();
    auto checked = u->check_now();
    ASSERT_TRUE(checked.ok()) << name << ": " << checked.error();
    ASSERT_TRUE(checked.value().has_value()) << name;
    EXPECT_EQ(checked.value()->version.to_string(), "1.7.2");
    EXPECT_EQ(checked.value()->current_version.to_string(), "1.7.1");
    auto installed = u->download_and_install_now();
    ASSERT_TRUE(installed.ok()) << name << ": " << installed.error();
    EXPECT_EQ(read_file(target_), sh.good) << name;
    struct stat st {};
    ASSERT_EQ(stat(target_.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0750u) << name;
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(work_.path())) ++files;
    EXPECT_EQ(files, 1u) << name;
  }
}

TEST_F(UpdaterServiceTest, TheServiceRunsOffTheCallersThreadAndTheNewProgramRuns) {
  server_->set_manifest(200, manifest("1.7.2", entry(server_->url("/pkg/good"), s().sig_prehashed)).dump());
  auto u = updater();
  const auto caller = std::this_thread::get_id();

  // Carries the callback's result and its thread id back together, so the test can check both that
  // the update was found and where the answer was delivered.
  std::promise<std::pair<bool, std::thread::id>> checked;
  u->check([&](shell::Result<std::optional<shell::UpdateInfo>> r) {
    checked.set_value({r.ok() && r.value().has_value(), std::this_thread::get_id()});
  });
  auto check_future = checked.get_future();
  ASSERT_EQ(check_future.wait_for(kWait), std::future_status::ready);
  auto [found, thread] = check_future.get();
  EXPECT_TRUE(found);
  EXPECT_NE(thread, caller);

  std::promise<std::string> installed;
  // An empty string stands for success, so a failure prints its own text in the comparison below.
  u->download_and_install([&](shell::Result<void> r) { installed.set_value(r.ok() ? "" : r.error()); });
  auto install_future = installed.get_future();
  ASSERT_EQ(install_future.wait_for(kWait), std::future_status::ready);
  EXPECT_EQ(install_future.get(), "");

  // Running the installed file shows more than comparing bytes: it must also be executable under
  // its final name. The quotes keep the shell from splitting the path.
  FILE* out = popen(("'" + target_.string() + "'").c_str(), "r");
  ASSERT_NE(out, nullptr);
  char line[64] = {};
  ASSERT_NE(fgets(line, sizeof line, out), nullptr);
  pclose(out);
  EXPECT_STREQ(line, "new 1.7.2\n");
}

// A fresh updater has no update to install before a check has found one, even though the server is
// running.
TEST_F(UpdaterServiceTest, InstallNeedsAFoundUpdateAndStoppingAnswersQueuedWork) {
  auto u = updater();
  auto r = u->download_and_install_now();
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("no update"), std::string::npos);

  // Queued calls are all answered, none hangs, when the updater goes away.
  server_->set_manifest(204, "");
  std::vector<std::future<bool>> answers;
  std::vector<std::shared_ptr<std::promise<bool>>> promises;
  for (int i = 0; i < 3; ++i) {
    // Shared between this loop and the callback, so the promise lives until the callback has run.
    auto p = std::make_shared<std::promise<bool>>();
    answers.push_back(p->get_future());
    // The future holds whether the check succeeded, but the test does not look at that value: a
    // call cut short by stopping may answer with an error.
    u->check([p](const shell::Result<std::optional<shell::UpdateInfo>>& res) { p->set_value(res.ok()); });
  }
  // Destroys the updater right after the three calls were queued, so some of them have probably
  // not started yet.
  u.reset();
  for (auto& a : answers) ASSERT_EQ(a.wait_for(kWait), std::future_status::ready);
  expect_untouched("stopping");
}

}  // namespace
}  // namespace murtavine::updater
