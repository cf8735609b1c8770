// The download helper against a cpp-httplib server on 127.0.0.1. The updater's and the model
// download's own tests cover their texts; these cover the rules they set as parameters.
#include "murtavine/client/download.hpp"

#include <httplib.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace murtavine::download {
namespace {

namespace fs = std::filesystem;

// Runs the test server on a thread of its own. The port is bound before that thread starts, so
// url() has a real port number as soon as the constructor returns.
class Server {
 public:
  Server() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    // The number in the path is how many redirects remain: /hop/3 leads through /hop/2 and /hop/1
    // to /hop/0, which is three redirects before the 3000-byte body.
    server_.Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      const int left = std::stoi(req.matches[1]);
      if (left > 0) {
        res.set_redirect("/hop/" + std::to_string(left - 1), 302);  // relative
      } else {
        res.set_content(std::string(3000, 'h'), "application/octet-stream");
      }
    });
    server_.Get("/away", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("http://192.0.2.1/file", 302);
    });
    server_.Get("/sized", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(5000, 's'), "application/octet-stream");
    });
    // Sends no Content-Length, so a client learns the size only by reading. Offsets 0 to 4000 each
    // write 1000 bytes, and the call at offset 5000 ends the body.
    server_.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= 5000) {
          sink.done();
          return true;
        }
        const std::string part(1000, 'c');
        return sink.write(part.data(), part.size());
      });
    });
    server_.Get("/teapot", [](const httplib::Request&, httplib::Response& res) {
      res.status = 418;
      res.set_content("short and stout", "text/plain");
    });
    // listen_after_bind blocks until stop() is called, hence the thread. The loop below waits at
    // most 400 times 5 ms, or 2 seconds, for the server to come up.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    for (int i = 0; i < 400 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // stop() has to come first, because join() waits for listen_after_bind to return. Destroying the
  // thread member unjoined would terminate the program.
  ~Server() {
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

class DownloadHelper : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "murtavine-download-XXXXXX").string();
    // mkdtemp writes the final name over the X characters, so it needs a mutable string, and the
    // pattern is the real directory only after this call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // The test server speaks plain http, which the default rule refuses.
    options_.schemes.allow_loopback_http = true;
  }
  void TearDown() override { fs::remove_all(dir_); }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  // GoogleTest builds a new fixture for each test, so option changes and server state never carry
  // over to the next one.
  Server server_;
  fs::path dir_;
  Options options_;
};

TEST(DownloadAddresses, SchemeRule) {
  const SchemeRule https_only{};
  const SchemeRule loopback_http{true};
  struct Case {
    const char* url;
    bool https_only, loopback_http;
  };
  // The allowance covers the whole 127.x.x.x range, localhost and [::1]. 127.0.0.1.example.org
  // only begins like a loopback address, so a prefix comparison would wrongly let it through. An
  // https address still needs a host.
  const Case cases[] = {
      {"https://example.org/a", true, true},
      {"HTTPS://example.org/a", true, true},
      {"https://", false, false},
      {"http://127.0.0.1:8080/a", false, true},
      {"http://127.8.9.10/a", false, true},
      {"http://localhost/a", false, true},
      {"http://[::1]:9/a", false, true},
      {"http://192.0.2.1/a", false, false},
      {"http://127.0.0.1.example.org/a", false, false},
      {"ftp://127.0.0.1/a", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(address_allowed(https_only, c.url), c.https_only) << c.url;
    EXPECT_EQ(address_allowed(loopback_http, c.url), c.loopback_http) << c.url;
  }
}

TEST_F(DownloadHelper, RedirectsAreFollowedUpToTheLimitAndEachTargetIsChecked) {
  // The limit is inclusive: /hop/3 uses up exactly three redirects and succeeds.
  options_.max_redirects = 3;
  const fs::path file = dir_ / "out";
  auto ok = fetch(server_.url("/hop/3"), Target::file(file), options_);
  ASSERT_TRUE(ok.ok()) << ok.error().detail;
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(read(file), std::string(3000, 'h'));

  // After three redirects the client is at /hop/1, which answers with a fourth. The transfer fails
  // there and must leave no file behind.
  auto over = fetch(server_.url("/hop/4"), Target::file(dir_ / "over"), options_);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().kind, ErrorKind::too_many_redirects);
  EXPECT_EQ(over.error().detail, "Maximum (3) redirects followed");
  EXPECT_FALSE(fs::exists(dir_ / "over"));

  auto away = fetch(server_.url("/away"), Target::file(dir_ / "away"), options_);
  ASSERT_FALSE(away.ok());
  // This kind, rather than a transport error, shows that the target was turned down by rule and
  // not by a failed connection.
  EXPECT_EQ(away.error().kind, ErrorKind::redirect_refused);
  EXPECT_FALSE(fs::exists(dir_ / "away"));

  // Without the loopback allowance the first address is refused before any request.
  Options https_only = options_;
  https_only.schemes = {};
  auto refused = fetch(server_.url("/sized"), Target::file(dir_ / "plain"), https_only);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, ErrorKind::address_refused);
}

TEST_F(DownloadHelper, SizeCapStopsAnnouncedAndStreamedBodies) {
  // One byte less than both 5000-byte bodies.
  options_.max_bytes = 4999;
  auto announced = fetch(server_.url("/sized"), Target::file(dir_ / "sized"), options_);
  ASSERT_FALSE(announced.ok());
  EXPECT_EQ(announced.error().kind, ErrorKind::too_large);
  EXPECT_FALSE(fs::exists(dir_ / "sized"));  // refused on the length, before the file is made

  std::string text;
  // With no announced length the cap can act only on arriving bytes, so part of the body may
  // already be in the string. The test bounds its size and does not expect it to be empty.
  auto streamed = fetch(server_.url("/chunked"), Target::memory(text), options_);
  ASSERT_FALSE(streamed.ok());
  EXPECT_EQ(streamed.error().kind, ErrorKind::too_large);
  EXPECT_LE(text.size(), 4999U);

  options_.max_bytes = 5000;
  // The string may still hold bytes from the stopped transfer, so the equality below also requires
  // that fetch does not append to old contents.
  auto exact = fetch(server_.url("/chunked"), Target::memory(text), options_);
  ASSERT_TRUE(exact.ok()) << exact.error().detail;
  EXPECT_EQ(text, std::string(5000, 'c'));
  EXPECT_FALSE(exact->length.has_value());
}

TEST_F(DownloadHelper, ErrorStatusesFailOrAreDeliveredAsAsked) {
  auto failed = fetch(server_.url("/teapot"), Target::file(dir_ / "teapot"), options_);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().kind, ErrorKind::status);
  EXPECT_EQ(failed.error().status, 418);
  EXPECT_FALSE(fs::exists(dir_ / "teapot"));

  // With this off, ok() says only that the transfer completed, and the caller has to look at the
  // status itself.
  options_.require_success = false;
  std::string text;
  auto delivered = fetch(server_.url("/teapot"), Target::memory(text), options_);
  ASSERT_TRUE(delivered.ok()) << delivered.error().detail;
  EXPECT_EQ(delivered->status, 418);
  EXPECT_EQ(text, "short and stout");
}

TEST_F(DownloadHelper, DescriptorTargetsProgressAndCancel) {
  const fs::path file = dir_ / "fd";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  std::uint64_t seen = 0, chunk_bytes = 0;
  std::optional<std::uint64_t> started_length;
  // The callbacks capture locals by reference and stay set for the second fetch below, so those
  // locals must outlive both calls.
  options_.on_start = [&](const Started& s) { started_length = s.length; };
  options_.on_progress = [&](const Progress& p) {
    // received already includes the current chunk: chunks of 3000 and 2000 bytes would report
    // 3000, then 5000.
    EXPECT_EQ(p.received, chunk_bytes + p.chunk.size());
    chunk_bytes += p.chunk.size();
    seen = p.received;
  };
  auto r = fetch(server_.url("/sized"), Target::descriptor(fd), options_);
  ::close(fd);
  ASSERT_TRUE(r.ok()) << r.error().detail;
  EXPECT_EQ(started_length, std::optional<std::uint64_t>(5000));
  EXPECT_EQ(seen, 5000U);
  EXPECT_EQ(read(file), std::string(5000, 's'));

  const std::atomic<bool> cancel{true};
  // Options holds only a pointer, so the flag must outlive the fetch. It is set beforehand, which
  // makes the outcome independent of timing.
  options_.cancel = &cancel;
  std::string text;
  auto cancelled = fetch(server_.url("/sized"), Target::memory(text), options_);
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error().kind, ErrorKind::cancelled);
}

TEST_F(DownloadHelper, UnopenableTargetAndRefusedConnection) {
  // The parent directory does not exist, so opening fails with ENOENT, and the system's error
  // number must reach the caller.
  auto unopenable = fetch(server_.url("/sized"), Target::file(dir_ / "missing" / "out"), options_);
  ASSERT_FALSE(unopenable.ok());
  EXPECT_EQ(unopenable.error().kind, ErrorKind::open_failed);
  EXPECT_EQ(unopenable.error().os_error, ENOENT);

  std::string text;
  // The address passes the loopback rule, so the failure comes from connecting to a port where no
  // listener is expected, before any body byte.
  auto refused = fetch("http://127.0.0.1:1/x", Target::memory(text), options_);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, ErrorKind::transport);
  EXPECT_FALSE(refused.error().body_started);
  EXPECT_FALSE(refused.error().detail.empty());
}

}  // namespace
}  // namespace murtavine::download
