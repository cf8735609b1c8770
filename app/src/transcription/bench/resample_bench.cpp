// A recording of --seconds (600 by default) of 48 kHz audio to 16 kHz: ours beside libsamplerate's
// linear converter, under the same buffer policy in each row. "fresh" hands every call memory it
// has never touched (ours returns a new vector, the peer writes into a new allocation); "reused"
// gives both one buffer kept from call to call. Prints one ratio line per row.
#include <samplerate.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/mman.h>

#include <benchmark/benchmark.h>

#include "murtavine/app/transcription/resample.hpp"

namespace {

constexpr std::uint32_t kRate = 48'000;
constexpr double kTargetRatio = 0.5;
std::size_t g_seconds = 600;

const std::vector<float>& recording() {
  static const std::vector<float> audio = [] {
    std::vector<float> v(kRate * g_seconds);
    for (std::size_t i = 0; i < v.size(); ++i)
      v[i] = static_cast<float>(0.5 * std::sin(static_cast<double>(i) * 0.0576));
    return v;
  }();
  return audio;
}

// The advice ours gives its fresh result (huge pages where the system grants them on request),
// given to the peer's fresh buffer too, so the row compares the converters rather than page faults.
void prefer_huge_pages(float* data, std::size_t count) {
  constexpr std::uintptr_t kHuge = 2U << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = (begin + count * sizeof(float)) & ~(kHuge - 1);
  if (last > first) (void)madvise(reinterpret_cast<char*>(data) + (first - begin), last - first, MADV_HUGEPAGE);
}

std::size_t peer_capacity(std::size_t in) { return in / 3 + 64; }

long run_peer(const std::vector<float>& in, float* out, std::size_t capacity) {
  SRC_DATA d{};
  d.data_in = in.data();
  d.input_frames = static_cast<long>(in.size());
  d.data_out = out;
  d.output_frames = static_cast<long>(capacity);
  d.src_ratio = 16'000.0 / kRate;
  d.end_of_input = 1;
  if (src_simple(&d, SRC_LINEAR, 1) != 0) std::abort();
  return d.output_frames_gen;
}

void BM_Ours_Fresh(benchmark::State& state) {
  const auto& in = recording();
  for (auto _ : state) {
    auto out = murtavine::app::transcription::resample_to_16k_mono(in, kRate);
    benchmark::DoNotOptimize(out.value().data());
  }
}

void BM_Peer_Fresh(benchmark::State& state) {
  const auto& in = recording();
  const std::size_t capacity = peer_capacity(in.size());
  for (auto _ : state) {
    std::unique_ptr<float[]> out(new float[capacity]);  // left untouched, like a reserved vector
    prefer_huge_pages(out.get(), capacity);
    benchmark::DoNotOptimize(run_peer(in, out.get(), capacity));
    benchmark::DoNotOptimize(out.get());
  }
}

void BM_Ours_Reused(benchmark::State& state) {
  const auto& in = recording();
  std::vector<float> out;
  for (auto _ : state) {
    if (!murtavine::app::transcription::resample_to_16k_mono_into(in, kRate, out)) std::abort();
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_Peer_Reused(benchmark::State& state) {
  const auto& in = recording();
  std::vector<float> out(peer_capacity(in.size()));
  for (auto _ : state) benchmark::DoNotOptimize(run_peer(in, out.data(), out.size()));
}

BENCHMARK(BM_Ours_Fresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_Fresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_Reused)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_Reused)->Unit(benchmark::kMillisecond);

// Keeps each row's time per iteration (ms) beside the usual console table.
class Collector : public benchmark::ConsoleReporter {
 public:
  Collector() : ConsoleReporter(OO_Tabular) {}
  std::map<std::string, double> ms;
  std::map<std::string, double> cpu_ms;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        ms[run.benchmark_name()] = run.GetAdjustedRealTime();  // in the row's unit: ms
        cpu_ms[run.benchmark_name()] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--seconds=", 0) == 0) g_seconds = std::strtoul(arg.c_str() + 10, nullptr, 10);
  }
  if (g_seconds == 0) g_seconds = 1;
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  for (const char* policy : {"Fresh", "Reused"}) {
    const auto ours = collector.ms.find(std::string("BM_Ours_") + policy);
    const auto peer = collector.ms.find(std::string("BM_Peer_") + policy);
    if (ours == collector.ms.end() || peer == collector.ms.end() || peer->second <= 0) continue;
    const double ratio = ours->second / peer->second;
    // Process CPU time (page faults included) is steadier than wall time on a shared machine.
    const double cpu_ratio = collector.cpu_ms[ours->first] / collector.cpu_ms[peer->first];
    std::printf(
        "resample %zu s of 48 kHz, %s buffer: ours %.1f ms, libsamplerate linear %.1f ms, ratio %.2f (cpu time %.2f), "
        "target <= %.2f%s\n",
        g_seconds, policy, ours->second, peer->second, ratio, cpu_ratio, kTargetRatio,
        ratio <= kTargetRatio ? "" : " MISSED");
  }
  benchmark::Shutdown();
  return 0;
}
