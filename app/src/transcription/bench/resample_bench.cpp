// 600 s of 48 kHz audio to 16 kHz: ours beside libsamplerate's linear converter.
#include <samplerate.h>

#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "murtavine/app/transcription/resample.hpp"

namespace {

const std::vector<float>& ten_minutes() {
  static const std::vector<float> audio = [] {
    std::vector<float> v(48'000ULL * 600);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(0.5 * std::sin(i * 0.0576));
    return v;
  }();
  return audio;
}

void BM_Ours(benchmark::State& state) {
  const auto& in = ten_minutes();
  for (auto _ : state) {
    auto out = murtavine::app::transcription::resample_to_16k_mono(in, 48'000);
    benchmark::DoNotOptimize(out.value().data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

void BM_LibsamplerateLinear(benchmark::State& state) {
  const auto& in = ten_minutes();
  std::vector<float> out(in.size() / 3 + 64);
  for (auto _ : state) {
    SRC_DATA d{};
    d.data_in = in.data();
    d.input_frames = static_cast<long>(in.size());
    d.data_out = out.data();
    d.output_frames = static_cast<long>(out.size());
    d.src_ratio = 16'000.0 / 48'000.0;
    d.end_of_input = 1;
    benchmark::DoNotOptimize(src_simple(&d, SRC_LINEAR, 1));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

BENCHMARK(BM_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibsamplerateLinear)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
