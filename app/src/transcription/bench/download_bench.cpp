// Streams a generated 650 MB body from a loopback server through the model download, reports
// how far the process's resident memory grew, and compares the throughput with the curl tool
// fetching the same URL to a file, the two alternating round by round (and which goes first). Prints the median of the
// rounds' ratios: "download/curl throughput ratio: <r>".
// Usage: transcription_download_bench [--megabytes=N] [--rounds=N]   (default 650 MB, 5 rounds)
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "murtavine/app/transcription/download.hpp"

namespace fs = std::filesystem;
using namespace murtavine::app::transcription;
using Clock = std::chrono::steady_clock;

namespace {

// Upper limit of one write by the server. The server lives in the process whose memory is
// measured, so it sends one shared buffer of this size again and again instead of holding the
// whole body.
constexpr std::size_t kChunk = std::size_t{256} * 1024;

// Finds the line that starts with `key`, which must include the colon. std::stol skips the blanks
// after it and stops at the unit, so "VmRSS:   51200 kB" gives 51200. Without such a line the
// result is -1.
long rss_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t megabytes = 650;
  std::uint64_t rounds = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::uint64_t* value = nullptr;
    std::string_view flag;
    // The names keep their "=", so what follows the matched flag is just the number. An argument
    // that matches neither leaves `value` null and ends in the usage text.
    for (auto [name, target] :
         {std::pair{std::string_view("--megabytes="), &megabytes}, std::pair{std::string_view("--rounds="), &rounds}}) {
      if (arg.rfind(name, 0) == 0) flag = name, value = target;
    }
    if (value == nullptr) {
      std::cerr << "usage: " << argv[0] << " [--megabytes=N] [--rounds=N]\n";
      return 2;
    }
    const std::string digits(arg.substr(flag.size()));
    char* end = nullptr;
    *value = std::strtoull(digits.c_str(), &end, 10);
    // `end` stops at the first character that is not part of the number, so "12x" is refused. Zero
    // is refused too, as it would leave no bytes or no rounds to measure.
    if (digits.empty() || *end != '\0' || *value == 0) {
      std::cerr << flag.substr(0, flag.size() - 1) << " needs a positive whole number\n";
      return 2;
    }
  }
  // Decimal megabytes: 650 gives 650,000,000 bytes.
  const std::uint64_t body_bytes = megabytes * 1000 * 1000;
  const std::string chunk(kChunk, 'm');
  httplib::Server server;
  // The pattern matches every path, so the download and curl receive the same body whatever the
  // URL looks like.
  server.Get(R"(/.*)", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(body_bytes, "application/octet-stream",
                             [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               // The last piece is cut to what remains: at 650 MB, after 2,479
                               // full chunks, 145,024 bytes are left.
                               const auto n = std::min<std::size_t>({length, kChunk, body_bytes - offset});
                               return sink.write(chunk.data(), n);
                             });
  });
  // Binding comes first because the port is needed for the URL; listening blocks, so it gets its
  // own thread.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  // Waits at most 400 x 5 ms, or 2 s, for the server to come up.
  for (int i = 0; i < 400 && !server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  char pattern[] = "/tmp/murtavine-download-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const fs::path dir = pattern;
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  // The last field permits plain http, which the loopback server needs.
  const HubSettings hub{"http://127.0.0.1:" + std::to_string(port), "bench", true};
  const ModelFileSpec files[] = {{"big.bin", "", body_bytes}};
  const ModelSpec spec{"Bench", "bench", "bench-repo", files, body_bytes, ModelId::ParakeetTdtV2};

  const std::string url = model_file_url(hub, spec, "big.bin");
  const std::string curl_command = "curl -s -o '" + (dir / "curl.bin").string() + "' '" + url + "'";
  // Taken with the server up and the chunk allocated, so neither counts as growth.
  const long rss_before = rss_kib("VmRSS:");
  long rss_peak_during = rss_before;
  std::vector<double> ratios;
  bool failed = false;
  for (std::uint64_t round = 1; round <= rounds; ++round) {
    // A fresh folder each round: no side writes over a file an earlier round left.
    fs::remove_all(dir);
    // remove_all deletes the folder itself, and curl -o does not create a missing one.
    fs::create_directories(dir);
    // Which side goes first alternates, so neither always meets a warmer page cache or a quieter machine.
    const auto run_ours = [&]() -> double {
      const auto t0 = Clock::now();
      // Memory is sampled only when progress is reported, so the peak is the highest value seen at
      // those moments, kept across all rounds.
      auto r = download_model(murtavine::shell::Paths("bench"), spec, hub, [&](const DownloadProgress&) {
        rss_peak_during = std::max(rss_peak_during, rss_kib("VmRSS:"));
      });
      if (!r.ok()) {
        std::cerr << "download failed: " << r.error().message << "\n";
        // No real duration is negative, so -1 marks a failed download.
        return -1;
      }
      return std::chrono::duration<double>(Clock::now() - t0).count();
    };
    int rc = 0;
    const auto run_curl = [&]() -> double {
      const auto t1 = Clock::now();
      rc = std::system(curl_command.c_str());
      return std::chrono::duration<double>(Clock::now() - t1).count();
    };
    const bool curl_first = round % 2 == 0;
    double ours_s = 0;
    double curl_s = 0;
    if (curl_first) {
      curl_s = run_curl();
      ours_s = run_ours();
    } else {
      ours_s = run_ours();
      curl_s = run_curl();
    }
    // Leaves the loop instead of returning, because the server thread must be joined before its
    // std::thread is destroyed.
    if (ours_s < 0) {
      failed = true;
      break;
    }
    if (rc != 0) {
      std::printf("curl tool failed (exit %d); no ratio\n", rc);
      break;
    }
    std::printf("round %llu (%s first): download %.2f s (%.1f MB/s), curl tool %.2f s (%.1f MB/s)\n",
                static_cast<unsigned long long>(round), curl_first ? "curl" : "download", ours_s,
                body_bytes / 1e6 / ours_s, curl_s, body_bytes / 1e6 / curl_s);
    // Both sides move the same bytes, so the throughput ratio is the inverse of the time ratio:
    // curl 2.0 s against 2.5 s gives 0.80.
    ratios.push_back(curl_s / ours_s);
  }

  // Stopping makes the listen call return; joining first would wait forever.
  server.stop();
  serving.join();
  fs::remove_all(dir);
  if (failed) return 1;

  std::printf("body: %llu bytes, %llu rounds\n", static_cast<unsigned long long>(body_bytes),
              static_cast<unsigned long long>(rounds));
  std::printf("resident memory before: %ld KiB, peak during downloads: %ld KiB, growth: %ld KiB\n", rss_before,
              rss_peak_during, rss_peak_during - rss_before);
  // A round in which curl failed adds no ratio, so no median is printed from a partial run.
  if (ratios.size() == rounds) {
    std::sort(ratios.begin(), ratios.end());
    const std::size_t mid = ratios.size() / 2;
    // Five rounds take the third sorted value; two rounds of 0.90 and 1.00 give 0.95.
    const double median = ratios.size() % 2 ? ratios[mid] : (ratios[mid - 1] + ratios[mid]) / 2;
    std::printf("download/curl throughput ratio: %.2f (median of %zu alternating rounds), target >= 0.95%s\n", median,
                ratios.size(), median >= 0.95 ? "" : " MISSED");
  }
  return 0;
}
