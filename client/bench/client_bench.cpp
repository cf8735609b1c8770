// Requests per second of one JSON request and record decode against a loopback server.
#include <httplib.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "murtavine/client/auth_records.hpp"
#include "murtavine/client/request.hpp"
#include "murtavine/client/settings.hpp"

namespace {

void BM_JsonRequestDecode(benchmark::State& state) {
  httplib::Server server;
  server.set_tcp_nodelay(true);  // otherwise Nagle plus delayed ACKs dominate the figure
  server.Get("/v1/auth/me", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"id":"u1","email":"e@x","full_name":"N","role":"member","is_active":true,"created_at":"t"})",
                    "application/json");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  for (int i = 0; i < 200 && !server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto client = murtavine::build_client({"http://127.0.0.1:" + std::to_string(port) + "/v1", "", 5000});
  if (!client) {
    state.SkipWithError("client");
  } else {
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
      auto user = murtavine::decode_record(murtavine::current_user_record(), *doc);
      benchmark::DoNotOptimize(user);
    }
  }
  state.counters["requests_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  server.stop();
  thread.join();
}
BENCHMARK(BM_JsonRequestDecode)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
