// A sync command's round trip through the dispatcher against an in-process endpoint, beside
// the bare HTTP request it makes. Reports p50/p99 per iteration in microseconds, and prints the
// ratio of the two p50s on one line.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "murtavine/app/dispatch/loopback_server.hpp"
#include "murtavine/app/dispatch/testing.hpp"
#include "murtavine/client/request.hpp"
#include "murtavine/client/settings.hpp"

namespace {

using namespace murtavine;
using namespace murtavine::app::dispatch;
using Clock = std::chrono::steady_clock;

constexpr const char* kUser =
    R"({"id":"u1","email":"a@b.c","full_name":"Ann","role":"member","is_active":true,"created_at":"2024-01-01"})";

// Built on first use and shared by both benchmarks, so they measure against the same endpoint. The
// object is deliberately kept on the heap and not deleted, so no destructor runs at exit. The
// route is registered before start().
testing::LoopbackServer& server() {
  static testing::LoopbackServer* s = [] {
    auto* srv = new testing::LoopbackServer();
    srv->server().Patch("/v1/auth/me", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kUser, "application/json");
    });
    srv->start();
    return srv;
  }();
  return *s;
}

std::map<std::string, double> g_p50;

// Sorts the caller's samples in place and picks by index without interpolating: 200 samples give
// index 100 for p50 and 198 for p99.
void report(benchmark::State& state, std::vector<double>& micros, const std::string& row) {
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  // The library may call a benchmark several times while it settles on an iteration count; each
  // call overwrites the row, so main sees the last one.
  g_p50[row] = micros[micros.size() / 2];
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

void BM_DispatchSyncCommand(benchmark::State& state) {
  testing::TestApp t(server().base(), 5000);
  const nlohmann::json args{{"accessToken", "bench-token"}, {"fullName", "Ann"}};
  std::vector<double> micros;
  for (auto _ : state) {
    auto start = Clock::now();
    // The timed span covers making the call and waiting for its answer; the outcome is checked
    // after the clock is read.
    auto pending = testing::call(t.app, "murtavine_auth_update_current_user", args);
    auto outcome = pending.wait();
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    if (!outcome || !outcome->ok) state.SkipWithError("command failed");
  }
  report(state, micros, "dispatch");
}
BENCHMARK(BM_DispatchSyncCommand)->Unit(benchmark::kMicrosecond);

void BM_BareHttpRequest(benchmark::State& state) {
  auto client = build_client(ServiceSettings{server().base(), "", 5000});
  if (!client) {
    state.SkipWithError("no client");
    return;
  }
  const nlohmann::json body{{"full_name", "Ann"}};
  std::vector<double> micros;
  for (auto _ : state) {
    auto start = Clock::now();
    auto response = send_request(client.value(), HttpMethod::kPatch, "/auth/me", "bench-token", JsonBody(body));
    // Reading the response belongs to the timed span, so both figures cover a complete exchange.
    // It runs only if sending succeeded, since value() needs a response to move out.
    bool ok = response.ok() && read_response(std::move(response).value()).ok();
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    if (!ok) state.SkipWithError("request failed");
  }
  report(state, micros, "bare");
}
BENCHMARK(BM_BareHttpRequest)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  const auto dispatched = g_p50.find("dispatch");
  const auto bare = g_p50.find("bare");
  // A benchmark filter can leave out either row, and then no ratio is printed. With both, 300 us
  // against 200 us prints as 1.50.
  if (dispatched != g_p50.end() && bare != g_p50.end() && bare->second > 0) {
    std::printf("dispatcher round trip p50 %.1f us, bare request p50 %.1f us, ratio %.2f\n", dispatched->second,
                bare->second, dispatched->second / bare->second);
  }
  benchmark::Shutdown();
  return 0;
}
