// Transcribes 10 s and 60 s of scripted audio with the test models and reports the time per
// decoder step, the real-time factor and how much of the time is spent outside the runtime's
// Run calls. The sequential-mode rows are a comparison only; the library keeps parallel mode.
//
// The realistic rows use models generated here, at run time, with the real models' shapes and
// weights of a realistic size (bench/realistic_models.py), and print for each stage its time over
// the runtime's time within it. --small makes narrow models and one second of audio: a quick run
// that only shows the benchmark still works.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "test_models.hpp"
#include "vocantra/model.hpp"
#include "vocantra/transcript.hpp"

namespace {

using vocantra::detail::ExecutionMode;

// Loads one model per mode on first use and keeps it until the program ends, so rows with the same
// mode share it. The returned reference stays valid when the other mode is added later, because
// std::map does not move its elements.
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
  // One script entry for each hop of samples, rounded down to whole frames.
  const std::size_t frames = seconds * vocantra::kSampleRate / vocantra::testing::kHop;
  std::vector<vocantra::testing::Frame> script(frames);
  for (std::size_t t = 0; t < frames; ++t) {
    // Frames 0, 3, 6 and so on carry two tokens and the rest none, so the decoder has both
    // emitting and empty frames to walk through.
    if (t % 3 == 0) {
      script[t].codes = {vocantra::testing::token(5), vocantra::testing::token(6)};
    }
  }
  return vocantra::testing::script_audio(script);
}

void BM_Transcribe(benchmark::State& state) {
  const auto seconds = static_cast<std::size_t>(state.range(0));
  const auto mode = static_cast<ExecutionMode>(state.range(1));
  // Model and audio are made ready before the loop, so loading and synthesis are not timed.
  const auto& model = model_for(mode);
  const auto audio = speech_like(seconds);

  // Timed by hand beside the library's own clock, because the counters below need the total as a
  // number.
  std::chrono::nanoseconds total{0};
  // Lives across all iterations and is divided by their count below, so the figures are right only
  // as long as transcribe_samples adds to it instead of starting over.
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
  // Microseconds of the whole call per decoder run: 2 s over 4000 runs gives 500. The guard avoids
  // dividing by zero when nothing was decoded.
  state.counters["step_us"] = stats.decoder_runs > 0 ? total_s * 1e6 / static_cast<double>(stats.decoder_runs) : 0.0;
  // Processing time over audio time, so below 1 is faster than real time: 5 iterations of 10 s of
  // audio in 2.5 s give 2.5 / 50 = 0.05.
  state.counters["rtf"] = total_s / (iterations * static_cast<double>(seconds));
  // Whole time over time inside the runtime: 1.0 would mean no cost of our own, 1.04 means 4 % on
  // top.
  state.counters["overhead"] = run_s > 0 ? total_s / run_s : 0.0;
  state.counters["steps"] = static_cast<double>(stats.decoder_runs) / iterations;
  state.SetLabel(mode == ExecutionMode::Parallel ? "parallel" : "sequential (comparison)");
}

// Has to be set before the first call of realistic_model(), which reads it once when it generates
// the models.
bool g_small = false;
constexpr double kTargetOverhead = 1.05;

// The generated model folder, removed when the program ends.
struct RealisticModels {
  std::filesystem::path dir;
  vocantra::SpeechModel model;
  ~RealisticModels() {
    // The overload with an error code reports a failed removal instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

// The static initialiser generates and loads the models once, on the first call, and later rows
// reuse them. It runs before the caller's timed loop. Any failure ends the program, as no row
// could run without the models.
const vocantra::SpeechModel& realistic_model() {
  static const auto models = [] {
    // mkdtemp() writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/vocantra-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    auto made = std::make_unique<RealisticModels>();
    auto& dir = made->dir;
    dir = pattern;
    const std::string command = std::string("'") + VOCANTRA_PYTHON + "' '" + VOCANTRA_REALISTIC_GENERATOR +
                                "' --out '" + dir.string() + "'" + (g_small ? " --small" : "");
    if (std::system(command.c_str()) != 0) {
      std::cerr << "could not generate the realistic models: " << command << "\n";
      std::exit(1);
    }
    auto loaded = vocantra::load_speech_model(dir, vocantra::ModelQuantization::Int8);
    if (!loaded) {
      std::cerr << vocantra::format_engine_error(loaded.error()) << "\n";
      std::exit(1);
    }
    made->model = std::move(loaded.value());
    return made;
  }();
  return models->model;
}

// Noise with a slowly changing loudness, like speech at a microphone.
std::vector<float> noisy_speech(std::size_t seconds) {
  std::vector<float> audio(seconds * vocantra::kSampleRate);
  // A fixed seed gives the same audio on every run, so timings can be compared.
  std::mt19937 random(7);
  std::normal_distribution<float> noise(0.0F, 0.1F);
  for (std::size_t i = 0; i < audio.size(); ++i) {
    // Swings between 0 and 1 once in about 31,400 samples (2π / 2e-4), so the noise fades from its
    // full deviation of 0.1 to silence and back.
    const float envelope = 0.5F + 0.5F * static_cast<float>(std::sin(static_cast<double>(i) * 2e-4));
    audio[i] = envelope * noise(random);
  }
  return audio;
}

// 10.4 ms of wall time with 10 ms in the runtime gives 1.04. A stage with no runtime time gives 0,
// which can never be the worst one.
double ratio(std::chrono::nanoseconds wall, std::chrono::nanoseconds run) {
  return run.count() > 0 ? static_cast<double>(wall.count()) / static_cast<double>(run.count()) : 0.0;
}

// Keyed by the audio length. The library may call a benchmark function several times while it
// settles the iteration count; each call overwrites its line, so the last one remains.
std::map<std::int64_t, std::string> g_stage_lines;

void BM_RealisticStages(benchmark::State& state) {
  const auto seconds = static_cast<std::size_t>(state.range(0));
  const auto& model = realistic_model();
  const auto audio = noisy_speech(seconds);
  vocantra::PipelineStats stats;
  std::chrono::nanoseconds total{0};
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    auto result = vocantra::transcribe_samples(model, audio, vocantra::TimestampGranularity::Word, &stats);
    total += std::chrono::steady_clock::now() - started;
    if (!result) {
      state.SkipWithError(vocantra::format_engine_error(result.error()).c_str());
      return;
    }
    benchmark::DoNotOptimize(result->text);
  }
  const double iterations = static_cast<double>(state.iterations());
  const double pre = ratio(stats.preprocessing.wall, stats.preprocessing.run);
  const double enc = ratio(stats.encoder.wall, stats.encoder.run);
  const double dec = ratio(stats.decoding.wall, stats.decoding.run);
  const double all = ratio(total, stats.run_time);
  // Assembly runs no model: its time is counted against the whole call's time in the runtime.
  const double asm_share = ratio(stats.assembly + stats.run_time, stats.run_time);
  // The target applies to each stage and not only to the total: a decoder loop at 1.08 is a miss
  // even when the whole call is at 1.04.
  const double worst = std::max({pre, enc, dec, asm_share, all});
  // The encoder's time inside the runtime, per iteration, without the code around it.
  state.counters["encoder_ms"] = std::chrono::duration<double, std::milli>(stats.encoder.run).count() / iterations;
  state.counters["steps"] = static_cast<double>(stats.decoder_runs) / iterations;
  state.counters["overhead"] = all;
  char line[512];
  std::snprintf(line, sizeof line,
                "speech pipeline %zu s%s, time / time in ONNX Runtime: preprocessing %.3f, encoder %.3f (%.1f ms in "
                "the runtime), decoder loop %.3f (%.0f steps), assembly %.3f, total %.3f (target <= %.2f)%s",
                seconds, g_small ? " (small models)" : "", pre, enc,
                std::chrono::duration<double, std::milli>(stats.encoder.run).count() / iterations, dec,
                static_cast<double>(stats.decoder_runs) / iterations, asm_share, all, kTargetOverhead,
                worst <= kTargetOverhead ? "" : " MISSED");
  g_stage_lines[state.range(0)] = line;
}

// Registered before main() runs, so these rows exist with or without --small. The mode travels as
// an integer and is cast back in BM_Transcribe.
BENCHMARK(BM_Transcribe)
    ->ArgNames({"seconds", "mode"})
    ->Args({10, static_cast<int>(ExecutionMode::Parallel)})
    ->Args({60, static_cast<int>(ExecutionMode::Parallel)})
    ->Args({10, static_cast<int>(ExecutionMode::Sequential)})
    ->Args({60, static_cast<int>(ExecutionMode::Sequential)})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Takes the library's own flags out of argv and lowers argc, so the loop below sees only what is
  // left, such as --small.
  benchmark::Initialize(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--small") g_small = true;
  }
  // Registered here and not by macro, because the audio lengths depend on the flag just read.
  if (g_small) {
    benchmark::RegisterBenchmark("BM_RealisticStages", BM_RealisticStages)->Arg(1)->Unit(benchmark::kMillisecond);
  } else {
    benchmark::RegisterBenchmark("BM_RealisticStages", BM_RealisticStages)
        ->Arg(10)
        ->Arg(60)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  // Printed after the run so that the lines do not break up the result table; the map puts them in
  // order of audio length. A missed target shows only in the text, and the exit status stays 0.
  for (const auto& [seconds, line] : g_stage_lines) std::printf("%s\n", line.c_str());
  benchmark::Shutdown();
  return 0;
}
