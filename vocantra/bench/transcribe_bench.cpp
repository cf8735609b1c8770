// Transcribes 10 s and 60 s of scripted audio with the test models and reports the time per
// decoder step, the real-time factor and how much of the time is spent outside the runtime's
// Run calls. The sequential-mode rows are a comparison only; the library keeps parallel mode.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>

#include "test_models.hpp"
#include "vocantra/model.hpp"
#include "vocantra/transcript.hpp"

namespace {

using vocantra::detail::ExecutionMode;

const vocantra::SpeechModel& model_for(ExecutionMode mode) {
  static std::map<ExecutionMode, vocantra::SpeechModel> models;
  auto found = models.find(mode);
  if (found == models.end()) {
    auto loaded = vocantra::detail::load_speech_model_with_mode(vocantra::testing::good_models(),
                                                                vocantra::ModelQuantization::Int8, mode);
    if (!loaded) {
      std::cerr << vocantra::format_engine_error(loaded.error()) << "\n";
      std::exit(1);
    }
    found = models.emplace(mode, std::move(loaded.value())).first;
  }
  return found->second;
}

// About two tokens every third frame, like steady speech.
std::vector<float> speech_like(std::size_t seconds) {
  const std::size_t frames = seconds * vocantra::kSampleRate / vocantra::testing::kHop;
  std::vector<vocantra::testing::Frame> script(frames);
  for (std::size_t t = 0; t < frames; ++t) {
    if (t % 3 == 0) {
      script[t].codes = {vocantra::testing::token(5), vocantra::testing::token(6)};
    }
  }
  return vocantra::testing::script_audio(script);
}

void BM_Transcribe(benchmark::State& state) {
  const auto seconds = static_cast<std::size_t>(state.range(0));
  const auto mode = static_cast<ExecutionMode>(state.range(1));
  const auto& model = model_for(mode);
  const auto audio = speech_like(seconds);

  std::chrono::nanoseconds total{0};
  vocantra::PipelineStats stats;
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    auto result = vocantra::transcribe_samples(model, audio, vocantra::TimestampGranularity::Token, &stats);
    total += std::chrono::steady_clock::now() - started;
    if (!result) {
      state.SkipWithError(vocantra::format_engine_error(result.error()).c_str());
      return;
    }
    benchmark::DoNotOptimize(result->text);
  }
  const double total_s = std::chrono::duration<double>(total).count();
  const double run_s = std::chrono::duration<double>(stats.run_time).count();
  const double iterations = static_cast<double>(state.iterations());
  state.counters["step_us"] = stats.decoder_runs > 0 ? total_s * 1e6 / static_cast<double>(stats.decoder_runs) : 0.0;
  state.counters["rtf"] = total_s / (iterations * static_cast<double>(seconds));
  state.counters["overhead"] = run_s > 0 ? total_s / run_s : 0.0;
  state.counters["steps"] = static_cast<double>(stats.decoder_runs) / iterations;
  state.SetLabel(mode == ExecutionMode::Parallel ? "parallel" : "sequential (comparison)");
}

BENCHMARK(BM_Transcribe)
    ->ArgNames({"seconds", "mode"})
    ->Args({10, static_cast<int>(ExecutionMode::Parallel)})
    ->Args({60, static_cast<int>(ExecutionMode::Parallel)})
    ->Args({10, static_cast<int>(ExecutionMode::Sequential)})
    ->Args({60, static_cast<int>(ExecutionMode::Sequential)})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
