/*
 * Runs download_model against a small HTTP server on the loopback interface and checks the files,
 * progress events and errors that result. The Hub answers from a table of bodies and can redirect,
 * fail, cut a body short or hold back chunks. The Download fixture fills that table, points the
 * data directory at a temporary folder and collects the events. Server threads and the test thread
 * share the Hub's tables under one mutex. For the throttling test, gated chunks and a stepped
 * clock let the test decide when each piece arrives and what time it is then.
 */
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

#include <gtest/gtest.h>
#include <vocantra/model.hpp>

#include "model_files.hpp"
#include "murtavine/app/transcription/download.hpp"
#include "murtavine/app/transcription/model_cache.hpp"

namespace murtavine::app::transcription {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Used both in the settings given to the downloader and in the hub's route, which answers 404 to
// another owner. A request built with the wrong owner therefore fails.
constexpr const char* kOwner = "hub-owner";

// A model hub on 127.0.0.1 serving "/{owner}/{repository}/resolve/main/{file}" from a table of
// bodies, with per-file behaviours.
class Hub {
 public:
  // gated: kGatedChunk-byte chunks, each sent once the test lets it go (release_chunks).
  enum class Mode { sized, chunked, missing, cut_short, unframed_cut, gated };
  // Public because the throttling test works out the expected byte counts from it.
  static constexpr std::size_t kGatedChunk = 256;
  struct Behaviour {
    Mode mode = Mode::sized;
    int redirects = 0;  // hops before the body
  };

  Hub() {
    // The system picks a free port, so parallel runs don't collide. Binding happens here, before
    // the server thread starts, so the port is known to settings() as soon as the constructor
    // returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    // Counts the remaining hops down in the path. A file set to 10 redirects goes from its normal
    // address to /r/9, then /r/8 and on to /r/0, which serves the body: ten redirects in all.
    // These hops are not logged, so a redirected file still counts as one request.
    server_.Get(R"(/r/(\d+)/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      const int left = std::stoi(req.matches[1]);
      const std::string file = req.matches[2];
      if (left > 0) {
        res.set_redirect("/r/" + std::to_string(left - 1) + "/" + file, 302);
        return;
      }
      serve(file, res);
    });
    server_.Get(R"(/([^/]+)/([^/]+)/resolve/main/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      std::string file = req.matches[3];
      {
        // The lock must end with this block: behaviour() and serve() take the same mutex, which is
        // not recursive, and would deadlock if it were still held.
        std::lock_guard lock(mutex_);
        // Logged before any check, so refused and missing files count as requests too.
        requests_.push_back(req.path);
      }
      if (req.matches[1] != kOwner) {
        res.status = 404;
        return;
      }
      const int hops = behaviour(file).redirects;
      if (hops > 0) {
        res.set_redirect("/r/" + std::to_string(hops - 1) + "/" + file, 302);
        return;
      }
      serve(file, res);
    });
    // listen_after_bind blocks until the server is stopped, so it needs a thread of its own. The
    // routes are registered before this, as the handlers must be in place when requests arrive.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Waits at most 400 * 5 ms = 2 s for the server to come up, so a failed start can't hang the
    // tests here.
    for (int i = 0; i < 400 && !server_.is_running(); ++i) std::this_thread::sleep_for(5ms);
  }
  ~Hub() {
    // Stopping comes first because it makes the listening call return; joining first would wait
    // forever. After the join no handler uses the members that are about to be destroyed.
    server_.stop();
    thread_.join();
  }

  HubSettings settings() const { return HubSettings{"http://127.0.0.1:" + std::to_string(port_), kOwner, true}; }
  // Replaces body and behaviour together. Leaving out the behaviour puts the file back to a plain
  // answer with a length, which is how a test repairs a file it had broken.
  void set(const std::string& file, std::string body, Behaviour b = Behaviour{Mode::sized, 0}) {
    std::lock_guard lock(mutex_);
    bodies_[file] = std::move(body);
    behaviours_[file] = b;
  }
  std::vector<std::string> requests() const {
    // Returns a copy made under the lock, since server threads may append while the caller reads.
    std::lock_guard lock(mutex_);
    return requests_;
  }
  void release_chunks(int n) {
    {
      std::lock_guard lock(mutex_);
      // Adds to the count instead of setting a flag, so a release given before the hub starts
      // waiting is not lost.
      released_ += n;
    }
    released_cv_.notify_all();
  }

 private:
  Behaviour behaviour(const std::string& file) {
    std::lock_guard lock(mutex_);
    // An unknown name gets a default entry here, a plain answer without redirects. serve() then
    // finds no body for it and answers 404.
    return behaviours_[file];
  }
  void serve(const std::string& file, httplib::Response& res) {
    std::string body;
    Behaviour b;
    {
      std::lock_guard lock(mutex_);
      if (!bodies_.count(file)) {
        res.status = 404;
        return;
      }
      // Body and behaviour are copied under one lock, so they belong together even if the test
      // calls set() meanwhile. The providers below capture the body by value because they run
      // after this function has returned.
      body = bodies_[file];
      b = behaviours_[file];
    }
    switch (b.mode) {
      case Mode::sized:
        res.set_content(body, "application/octet-stream");
        return;
      case Mode::missing:
        res.status = 404;
        res.set_content("Entry not found", "text/plain");
        return;
      case Mode::chunked:
        res.set_chunked_content_provider("application/octet-stream",
                                         [body](std::size_t offset, httplib::DataSink& sink) {
                                           if (offset >= body.size()) {
                                             sink.done();
                                             return true;
                                           }
                                           // Pieces of at most 700 bytes: a body of 2,000 goes out
                                           // as 700, 700 and 600. The next call finds the offset
                                           // at the end and finishes the transfer.
                                           const std::size_t n = std::min<std::size_t>(700, body.size() - offset);
                                           sink.write(body.data() + offset, n);
                                           return true;
                                         });
        return;
      case Mode::cut_short:
        // Announces the whole body, sends half of it, then drops the connection.
        res.set_content_provider(body.size(), "application/octet-stream",
                                 [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                   // With 4,000 bytes the first call sends 2,000. The second
                                   // arrives with offset 2,000, and returning false aborts the
                                   // answer, so the client sees fewer bytes than announced.
                                   if (offset >= body.size() / 2) return false;
                                   sink.write(body.data(), body.size() / 2);
                                   return true;
                                 });
        return;
      case Mode::unframed_cut:
        // No length and no chunks: sends half the body, then closes the connection.
        res.set_content_provider("application/octet-stream", [body](std::size_t offset, httplib::DataSink& sink) {
          // Unlike the cut_short case this ends normally from the hub's side, so the client gets
          // neither a length nor an end mark to tell it that half is missing.
          if (offset >= body.size() / 2) {
            sink.done();
            return true;
          }
          sink.write(body.data(), body.size() / 2);
          return true;
        });
        return;
      case Mode::gated:
        res.set_chunked_content_provider(
            "application/octet-stream", [this, body](std::size_t offset, httplib::DataSink& sink) {
              if (offset >= body.size()) {
                sink.done();
                return true;
              }
              // Waiting gives the mutex up, so release_chunks() and other requests can go on. The
              // check and the decrement below happen under the same lock, so each release pays for
              // one chunk.
              std::unique_lock lock(mutex_);
              // Bounded, so that a failing test ends the transfer.
              if (!released_cv_.wait_for(lock, 10s, [this] { return released_ > 0; })) {
                return false;
              }
              --released_;
              // Unlocked before the write, so that a slow client does not block the test thread or
              // other handlers on the mutex.
              lock.unlock();
              sink.write(body.data() + offset, std::min(kGatedChunk, body.size() - offset));
              return true;
            });
        return;
    }
  }

  httplib::Server server_;
  // Set once before the server thread starts and not changed afterwards, so it is read without the
  // lock.
  int port_ = 0;
  std::thread thread_;
  // Guards the tables, the request log and the count of released chunks. It is mutable so that
  // requests() can lock it while staying const.
  mutable std::mutex mutex_;
  std::map<std::string, std::string> bodies_;
  std::map<std::string, Behaviour> behaviours_;
  std::vector<std::string> requests_;
  std::condition_variable released_cv_;
  int released_ = 0;  // chunks the test let go and the hub has not sent yet
};

class Download : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("speech-download-test-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
    files_ = testing::padded_model_files();
    // Each test starts with a hub that serves every file correctly and then changes only the file
    // it is about.
    for (const auto& [name, body] : files_) hub_.set(name, body);
  }
  void TearDown() override { fs::remove_all(root_); }

  Result<void> run(ModelId id = ModelId::ParakeetTdtV2) {
    // The events belong to the latest run alone, so counts after a second run are not mixed with
    // those of the first.
    events_.clear();
    // A clock that stands still: only sizes decide the events, however slowly the bytes come.
    return download_model(
        paths_, model_spec(id), hub_.settings(), [this](const DownloadProgress& p) { events_.push_back(p); },
        [] { return std::chrono::steady_clock::time_point{}; });
  }
  fs::path folder(ModelId id = ModelId::ParakeetTdtV2) {
    return root_ / "com.murtavine.test" / "speech-models" / model_id_text(id);
  }
  // Contains the repository of the v2 model, so it fits only files fetched with run()'s default
  // id.
  std::string url(const std::string& file) const {
    return hub_.settings().base_url + "/" + kOwner + "/parakeet-tdt-0.6b-v2-onnx/resolve/main/" + file;
  }
  // Within one run the overall fraction must never fall, the bytes received of a file must never
  // fall, and a file's total must stay what its first event said. A file's first event has nothing
  // earlier to be compared with.
  void expect_monotonic() const {
    float overall = 0;
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> per_file;  // received, total
    for (const auto& e : events_) {
      EXPECT_GE(e.overall_progress, overall);
      overall = e.overall_progress;
      auto it = per_file.find(e.file);
      if (it != per_file.end()) {
        EXPECT_GE(e.received_bytes, it->second.first) << e.file;
        EXPECT_EQ(e.total_bytes, it->second.second) << e.file;
      }
      per_file[e.file] = {e.received_bytes, e.total_bytes};
    }
  }

  shell::Paths paths_{"com.murtavine.test"};
  fs::path root_;
  Hub hub_;
  std::map<std::string, std::string> files_;
  std::vector<DownloadProgress> events_;
};

TEST_F(Download, FetchesEveryFileThenSkipsThemAndTheFolderLoads) {
  hub_.set("nemo128.onnx", files_["nemo128.onnx"], {Hub::Mode::chunked, 0});
  ASSERT_TRUE(run().ok());
  for (const auto& [name, body] : files_) EXPECT_EQ(testing::read_all(folder() / name), body) << name;
  for (const auto& entry : fs::directory_iterator(folder())) {
    EXPECT_NE(entry.path().extension(), ".partial");
  }
  ASSERT_EQ(events_.size(), 4U);  // small files: one closing event each
  EXPECT_EQ(events_[0].file, "encoder-model.int8.onnx");
  EXPECT_EQ(events_[2].file, "nemo128.onnx");
  EXPECT_EQ(events_[2].total_bytes, 2'000'000U);  // chunked: no length, so the catalogue size
  EXPECT_EQ(events_[3].total_bytes, files_["vocab.txt"].size());
  std::uint64_t sum = 0;
  for (const auto& [n, b] : files_) sum += b.size();
  // The fraction is taken of the fixed 658,100,000 bytes and not of what the hub served, so it
  // stays far below 1 with these small files even when all are complete.
  EXPECT_FLOAT_EQ(events_[3].overall_progress, static_cast<float>(sum) / 658'100'000.0F);
  EXPECT_EQ(model_status(paths_, ModelId::ParakeetTdtV2).state, "ready");

  // The downloaded folder is a working model.
  auto model = vocantra::load_speech_model(folder(), vocantra::ModelQuantization::Int8);
  ASSERT_TRUE(model.ok()) << vocantra::format_engine_error(model.error());
  EXPECT_EQ(model.value().blank_idx, vocantra::testing::kBlank);

  // Again: no request, four events with the sizes on disk.
  const auto before = hub_.requests().size();
  ASSERT_TRUE(run().ok());
  EXPECT_EQ(hub_.requests().size(), before);
  ASSERT_EQ(events_.size(), 4U);
  for (const auto& e : events_) {
    EXPECT_EQ(e.received_bytes, files_[e.file].size());
    // For a file already on disk both numbers are its real size. The chunked file thus reports its
    // actual length now, where the first run reported the catalogue's 2,000,000.
    EXPECT_EQ(e.total_bytes, e.received_bytes);
  }
  EXPECT_FLOAT_EQ(events_.back().overall_progress, static_cast<float>(sum) / 658'100'000.0F);
  expect_monotonic();
}

TEST_F(Download, SizeRuleForFilesOnDisk) {
  fs::create_directories(folder());
  // The two sizes sit on either side of the limit: a file of 1,023 bytes counts as unusable and is
  // fetched again, while 1,024 bytes are accepted without a look at the content.
  std::ofstream(folder() / "encoder-model.int8.onnx") << std::string(1023, 'a');  // fetched again
  std::ofstream(folder() / "nemo128.onnx") << std::string(1024, 'b');             // kept
  ASSERT_TRUE(run().ok());
  EXPECT_EQ(testing::read_all(folder() / "encoder-model.int8.onnx"), files_["encoder-model.int8.onnx"]);
  EXPECT_EQ(testing::read_all(folder() / "nemo128.onnx"), std::string(1024, 'b'));
  for (const auto& r : hub_.requests()) EXPECT_EQ(r.find("nemo128"), std::string::npos);
}

TEST_F(Download, ShortErrorPageIsRefusedAndLeavesNoPartial) {
  // The answer is a success with a proper length, so only the minimum size can refuse it. The
  // files fetched before it stay in place.
  hub_.set("vocab.txt", std::string(300, '<'));
  auto r = run();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "downloadError");
  EXPECT_EQ(r.error().message,
            "Download of vocab.txt appears empty: received 300 bytes. The server may have returned an error page.");
  EXPECT_FALSE(r.error().status.has_value());
  EXPECT_FALSE(fs::exists(folder() / "vocab.txt.partial"));
  EXPECT_TRUE(fs::exists(folder() / "nemo128.onnx"));
}

TEST_F(Download, NotFoundOnTheThirdFileKeepsTheFirstTwo) {
  hub_.set("nemo128.onnx", "", {Hub::Mode::missing, 0});
  auto r = run();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "HTTP 404 Not Found for " + url("nemo128.onnx"));
  EXPECT_TRUE(fs::exists(folder() / "encoder-model.int8.onnx"));
  EXPECT_TRUE(fs::exists(folder() / "decoder_joint-model.int8.onnx"));
  EXPECT_FALSE(fs::exists(folder() / "nemo128.onnx"));
  EXPECT_FALSE(fs::exists(folder() / "nemo128.onnx.partial"));
  EXPECT_EQ(events_.size(), 2U);  // no event after the failure

  hub_.set("nemo128.onnx", files_["nemo128.onnx"]);
  const auto before = hub_.requests().size();
  ASSERT_TRUE(run().ok());
  // Only the repaired file and vocab.txt, which the failed run never reached, are requested.
  EXPECT_EQ(hub_.requests().size(), before + 2);  // the first two are skipped
}

TEST_F(Download, RedirectLimit) {
  hub_.set("encoder-model.int8.onnx", files_["encoder-model.int8.onnx"], {Hub::Mode::sized, 10});
  auto ten = run();
  ASSERT_TRUE(ten.ok()) << ten.error().message;
  EXPECT_EQ(testing::read_all(folder() / "encoder-model.int8.onnx"), files_["encoder-model.int8.onnx"]);

  // Without this the file from the first half would be found on disk and skipped, and the eleven
  // redirects would never be tried.
  fs::remove_all(folder());
  hub_.set("encoder-model.int8.onnx", files_["encoder-model.int8.onnx"], {Hub::Mode::sized, 11});
  auto r = run();
  ASSERT_FALSE(r.ok());
  // The message names the address first asked for, not the hop at which the limit was reached.
  EXPECT_EQ(r.error().message.rfind("GET " + url("encoder-model.int8.onnx") + " failed: ", 0), 0U) << r.error().message;
}

TEST_F(Download, BodyCutShortLeavesThePartialUntilTheNextAttempt) {
  hub_.set("encoder-model.int8.onnx", std::string(4000, 'e'), {Hub::Mode::cut_short, 0});
  auto r = run();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "downloadError");
  EXPECT_EQ(r.error().message.rfind("Stream error: ", 0), 0U) << r.error().message;
  EXPECT_TRUE(fs::exists(folder() / "encoder-model.int8.onnx.partial"));
  EXPECT_FALSE(fs::exists(folder() / "encoder-model.int8.onnx"));

  // Answering 404 this time means no new body can replace the old partial file, so its absence
  // shows that the attempt itself deleted it.
  hub_.set("encoder-model.int8.onnx", "", {Hub::Mode::missing, 0});
  r = run();
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(fs::exists(folder() / "encoder-model.int8.onnx.partial"));  // removed before anything else
}

TEST_F(Download, BodyWithoutLengthOrChunksIsRefused) {
  hub_.set("encoder-model.int8.onnx", std::string(8000, 'e'), {Hub::Mode::unframed_cut, 0});
  auto r = run();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "downloadError");
  // The refusal is reported as a failed request and not as a stream error. Accepting the body
  // would have stored 4,000 of 8,000 bytes, enough to pass the minimum size.
  EXPECT_EQ(r.error().message.rfind("GET " + url("encoder-model.int8.onnx") + " failed: ", 0), 0U) << r.error().message;
  EXPECT_FALSE(fs::exists(folder() / "encoder-model.int8.onnx"));
  EXPECT_EQ(model_status(paths_, ModelId::ParakeetTdtV2).state, "not-downloaded");
}

// The test's clock paces the events. Each read of it notes how much of the file had arrived,
// so the test knows a chunk has been handled before it moves the time on.
class SteppedClock {
 public:
  explicit SteppedClock(fs::path partial) : partial_(std::move(partial)) {}
  std::chrono::steady_clock::time_point read() {
    std::error_code ec;
    // Sees only bytes that have reached the file, so the test depends on the downloader writing a
    // chunk through before it reads the clock. The error code form keeps a missing file from
    // throwing on the download thread.
    const auto size = fs::file_size(partial_, ec);
    std::lock_guard lock(mutex_);
    sizes_.push_back(ec ? kNoFile : size);
    cv_.notify_all();
    return std::chrono::steady_clock::time_point(now_);
  }
  void set(std::chrono::milliseconds now) {
    std::lock_guard lock(mutex_);
    now_ = now;
  }
  // True once the clock was read with `size` bytes of the file in place.
  bool wait_for_size(std::uintmax_t size) {
    std::unique_lock lock(mutex_);
    // Searches every size noted so far, not just the latest, so a read that happened before the
    // wait began still counts. The limit of 10 s turns a stuck download into a failed test.
    return cv_.wait_for(lock, 10s, [&] { return std::find(sizes_.begin(), sizes_.end(), size) != sizes_.end(); });
  }

 private:
  static constexpr std::uintmax_t kNoFile = ~std::uintmax_t{0};
  fs::path partial_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::chrono::milliseconds now_{0};
  std::vector<std::uintmax_t> sizes_;
};

// An event needs 200 ms since the last one, counted from the start of the body. The chunk at 199
// is silent and the one at 200 reports; 399 is again 199 later and silent, 400 reports. The long
// gap before 5000 brings one event, not several. The expected byte counts are thus 768, 1,536 and
// 2,048, then 2,560 at the end.
TEST_F(Download, ProgressIsThrottledToOneEventPer200ms) {
  constexpr std::size_t kChunk = Hub::kGatedChunk;
  // When each chunk arrives (ms on the test's clock; the body starts at 0) and whether it brings an event.
  const std::vector<std::pair<int, bool>> chunks = {
      {0, false},  {199, false}, {200, true},  {300, false},  {399, false},
      {400, true}, {599, false}, {5000, true}, {5000, false}, {5199, false},
  };
  hub_.set("encoder-model.int8.onnx", std::string(kChunk * chunks.size(), 'd'), {Hub::Mode::gated, 0});
  SteppedClock clock(folder() / "encoder-model.int8.onnx.partial");
  std::mutex events_mutex;
  // Runs on its own thread so that the test can step it. The future is declared after the clock
  // and the mutex: if an assertion leaves early, its destructor waits for the download while both
  // still exist.
  auto download = std::async(std::launch::async, [&] {
    return download_model(
        paths_, model_spec(ModelId::ParakeetTdtV2), hub_.settings(),
        [&](const DownloadProgress& p) {
          std::lock_guard lock(events_mutex);
          events_.push_back(p);
        },
        [&] { return clock.read(); });
  });
  // The file exists and is empty, so the downloader has read its starting time as 0. Moving the
  // clock before this would shift all later intervals.
  ASSERT_TRUE(clock.wait_for_size(0)) << "the body did not start";
  std::vector<std::uint64_t> expected;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    // The order matters: the time is set before the chunk is released, and the wait makes sure it
    // was handled at that time before the next round moves the clock.
    clock.set(std::chrono::milliseconds(chunks[i].first));
    hub_.release_chunks(1);
    ASSERT_TRUE(clock.wait_for_size((i + 1) * kChunk)) << "chunk " << i;
    if (chunks[i].second) expected.push_back((i + 1) * kChunk);
  }
  // Completion is reported without regard to the interval: the last chunk comes only 199 ms after
  // the previous event.
  expected.push_back(chunks.size() * kChunk);  // the file's last event, when it is complete
  auto r = download.get();
  ASSERT_TRUE(r.ok()) << r.error().message;
  std::vector<std::uint64_t> seen;
  // Read without the mutex, as get() has returned and the download thread adds nothing more. The
  // other files' events are filtered out.
  for (const auto& e : events_) {
    if (e.file == "encoder-model.int8.onnx") seen.push_back(e.received_bytes);
  }
  EXPECT_EQ(seen, expected);
  expect_monotonic();
}

TEST_F(Download, UnusableHubAddressesAndFolders) {
  auto spec = model_spec(ModelId::ParakeetTdtV2);
  // Plain http works for the loopback hub but not for this host. The failure comes from building
  // the client, before a request is made.
  HubSettings plain{"http://192.0.2.1", kOwner, true};
  auto r = download_model(paths_, spec, plain, nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message.rfind("Failed to build HTTP client: ", 0), 0U);

  // Here the client can be built, and it is the request that fails, because nothing is expected to
  // listen on that port.
  HubSettings closed{"http://127.0.0.1:1", kOwner, true};
  r = download_model(paths_, spec, closed, nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message.rfind("GET http://127.0.0.1:1/" + std::string(kOwner) +
                                        "/parakeet-tdt-0.6b-v2-onnx/resolve/main/encoder-model.int8.onnx failed: ",
                                    0),
            0U)
      << r.error().message;

  // A file where the model folder should be.
  fs::remove_all(folder());
  // Opening this file needs its parent folder. SetUp does not create it, so the step relies on the
  // download attempts above having done so.
  std::ofstream(folder()) << "x";
  r = run();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "modelError");
  EXPECT_EQ(r.error().message.rfind("Failed to create model dir: ", 0), 0U);
}

TEST_F(Download, DigestsAreCheckedWhenCatalogued) {
  const std::string body(2000, 'z');
  hub_.set("only.bin", body);
  const std::string zeros(64, '0');
  const ModelFileSpec bad[] = {{"only.bin", zeros, 2000}};
  auto r = download_model(paths_, ModelSpec{"L", "S", "parakeet-tdt-0.6b-v2-onnx", bad, 2000, ModelId::ParakeetTdtV2},
                          hub_.settings(), nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "integrityError");
  // The lambda writes the same bytes to a scratch file, which is closed before its path is
  // returned. The expected digest comes from the helper itself, so this checks the message and not
  // the hash algorithm.
  const auto digest = file_sha256_hex([&] {
    std::ofstream(root_ / "probe", std::ios::binary) << body;
    return root_ / "probe";
  }());
  EXPECT_EQ(r.error().message, "SHA-256 mismatch for only.bin: expected " + std::string(64, '0') + ", got " + *digest);
  EXPECT_FALSE(fs::exists(folder() / "only.bin.partial"));

  // With the right digest even a short file passes: the size rule does not apply.
  hub_.set("only.bin", "tiny");
  const auto tiny = file_sha256_hex([&] {
    std::ofstream(root_ / "probe", std::ios::binary | std::ios::trunc) << "tiny";
    return root_ / "probe";
  }());
  // Four bytes are far below the 1,024 asked of files without a digest. The download must also
  // succeed without a progress callback.
  const ModelFileSpec good[] = {{"only.bin", *tiny, 4}};
  EXPECT_TRUE(download_model(paths_, ModelSpec{"L", "S", "parakeet-tdt-0.6b-v2-onnx", good, 4, ModelId::ParakeetTdtV2},
                             hub_.settings(), nullptr)
                  .ok());
}

TEST(DownloadText, StatusReasonsAndPayload) {
  EXPECT_EQ(status_with_reason(404), "404 Not Found");
  EXPECT_EQ(status_with_reason(503), "503 Service Unavailable");
  EXPECT_EQ(status_with_reason(599), "599 <unknown status code>");
  const DownloadProgress p{"parakeet-tdt-0.6b-v3", "vocab.txt", 5, 100000, 0.5F};
  EXPECT_EQ(
      write_record(murtavine_record(&p), p).dump(),
      R"({"modelId":"parakeet-tdt-0.6b-v3","file":"vocab.txt","receivedBytes":5,"totalBytes":100000,"overallProgress":0.5})");
  // The value is infinity despite the variable's name. JSON has no such number, and the field is
  // compared before dumping, so the record writer itself must have stored null.
  const DownloadProgress nan{"parakeet-tdt-0.6b-v3", "vocab.txt", 5, 100000, std::numeric_limits<float>::infinity()};
  EXPECT_EQ(write_record(murtavine_record(&nan), nan)["overallProgress"], nullptr);
}

}  // namespace
}  // namespace murtavine::app::transcription
