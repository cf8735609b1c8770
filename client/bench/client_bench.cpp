// Requests per second of one JSON request and record decode against a loopback server, beside
// the same request on one bare, reused libcurl handle with the body parsed. The two run in
// alternating pairs (which goes first alternates too) and the median of the per-pair time ratios
// is printed. Usage: client_bench [--pairs=N] [benchmark flags]   (default 7 pairs)
#include <curl/curl.h>
#include <httplib.h>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "murtavine/client/auth_records.hpp"
#include "murtavine/client/request.hpp"
#include "murtavine/client/settings.hpp"

namespace {

// Measured rates travel from the reporter to main through this map: main clears it, runs one
// benchmark picked by a regular expression, and Collector files iterations per second under the
// benchmark's full name for main to look up. Both benchmarks fetch the same user record from a
// loopback server they start themselves. A missing entry reads as rate 0, which ends the pairs
// early and makes the exit code 1.
std::map<std::string, double> g_rate;

// A loopback server answering the current-user request, for one benchmark.
struct UserServer {
  httplib::Server server;
  int port = 0;
  std::thread thread;
  UserServer() {
    server.set_tcp_nodelay(true);  // otherwise Nagle plus delayed ACKs dominate the figure
    server.Get("/v1/auth/me", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"id":"u1","email":"e@x","full_name":"N","role":"member","is_active":true,"created_at":"t"})",
                      "application/json");
    });
    // Binding before the thread starts means `port` is already known when the constructor returns.
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    // Waits at most 200 x 5 ms = 1 s for the accept loop, since a stop() that comes before the
    // server runs may not end it.
    for (int i = 0; i < 200 && !server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~UserServer() {
    // stop() makes listen_after_bind return; the join must follow before `server` is destroyed, as
    // the thread still uses it.
    server.stop();
    thread.join();
  }
};

void BM_JsonRequestDecode(benchmark::State& state) {
  UserServer user_server;
  const int port = user_server.port;
  auto client = murtavine::build_client({"http://127.0.0.1:" + std::to_string(port) + "/v1", "", 5000});
  if (!client) {
    state.SkipWithError("client");
  } else {
    // Timing starts with this loop, so starting the server and building the client are not
    // measured.
    for (auto _ : state) {
      auto sent = murtavine::send_request(*client, murtavine::HttpMethod::kGet, "/auth/me", "token");
      if (!sent) {
        state.SkipWithError("send");
        break;
      }
      auto doc = murtavine::read_response_document(std::move(sent).value());
      if (!doc) {
        state.SkipWithError("read");
        break;
      }
      // Passing the document rather than its bare value picks the overload that can check repeated
      // keys.
      auto user = murtavine::decode_record(murtavine::current_user_record(), *doc);
      benchmark::DoNotOptimize(user);
    }
  }
  state.counters["requests_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// Wall time counts the wait for the server, which CPU time would miss; it also adds the
// "/real_time" suffix that main looks up.
BENCHMARK(BM_JsonRequestDecode)->UseRealTime();

// libcurl may deliver one body in several calls, hence the append; returning less than size *
// count would abort the transfer.
size_t append_body(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

void BM_BareReusedCurlHandle(benchmark::State& state) {
  UserServer user_server;
  const std::string url = "http://127.0.0.1:" + std::to_string(user_server.port) + "/v1/auth/me";
  CURL* curl = curl_easy_init();
  // libcurl keeps only the pointer to this list, so it is freed after the last transfer.
  curl_slist* headers = curl_slist_append(nullptr, "Authorization: Bearer token");
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
  for (auto _ : state) {
    // The callback only appends, so without this the second answer would follow the first and the
    // parse would fail.
    body.clear();
    if (curl_easy_perform(curl) != CURLE_OK) {
      state.SkipWithError("perform");
      break;
    }
    auto doc = nlohmann::json::parse(body, nullptr, false);
    benchmark::DoNotOptimize(doc);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
}
BENCHMARK(BM_BareReusedCurlHandle)->UseRealTime();

class Collector : public benchmark::ConsoleReporter {
 public:
  Collector() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      // Aggregate rows are left out, and the time test also guards the division: 20000 iterations
      // in 0.5 s give 40000 per second.
      if (run.run_type == Run::RT_Iteration && run.iterations > 0 && run.real_accumulated_time > 0) {
        g_rate[run.benchmark_name()] = static_cast<double>(run.iterations) / run.real_accumulated_time;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Takes out the flags the library knows, so the loop below sees just --pairs and unknown ones.
  benchmark::Initialize(&argc, argv);
  long pairs = 7;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.rfind("--pairs=", 0) == 0) {
      // Skips the 8 characters of "--pairs="; text without digits reads as 0 and is refused.
      pairs = std::strtol(argv[i] + 8, nullptr, 10);
      if (pairs <= 0) {
        std::fprintf(stderr, "--pairs needs a positive whole number\n");
        return 2;
      }
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Collector collector;
  const std::string ours_name = "BM_JsonRequestDecode/real_time";
  const std::string bare_name = "BM_BareReusedCurlHandle/real_time";
  std::vector<double> ratios;
  std::vector<double> ours_rates;
  std::vector<double> bare_rates;
  const auto rate = [&](const std::string& spec, const std::string& name) {
    // Keeps a rate from an earlier pair from standing in for a run that failed.
    g_rate.clear();
    benchmark::RunSpecifiedBenchmarks(&collector, spec);
    const auto found = g_rate.find(name);
    return found == g_rate.end() ? 0.0 : found->second;
  };
  for (long pair = 0; pair < pairs; ++pair) {
    double ours = 0;
    double bare = 0;
    if (pair % 2 == 0) {
      ours = rate("^BM_JsonRequestDecode/", ours_name);
      bare = rate("^BM_BareReusedCurlHandle/", bare_name);
    } else {
      bare = rate("^BM_BareReusedCurlHandle/", bare_name);
      ours = rate("^BM_JsonRequestDecode/", ours_name);
    }
    if (ours <= 0 || bare <= 0) break;
    ours_rates.push_back(ours);
    bare_rates.push_back(bare);
    // Rates are inverse to times, so bare / ours is our time over the bare time: 20000 / 10000 =
    // 2.00 means twice as slow.
    ratios.push_back(bare / ours);
  }
  // Sorts its own copy and needs at least one value; for 1.0, 1.1, 1.2, 1.4 it gives (1.1 + 1.2) /
  // 2 = 1.15.
  const auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
  };
  if (!ratios.empty()) {
    std::printf(
        "request core %.0f requests/s, bare reused libcurl handle %.0f requests/s (medians), time ratio %.2f "
        "(median of %zu alternating pairs)\n",
        median(ours_rates), median(bare_rates), median(ratios), ratios.size());
  }
  benchmark::Shutdown();
  // Stopping early fails the program even when medians of the finished pairs were printed.
  return ratios.size() == static_cast<std::size_t>(pairs) ? 0 : 1;
}
