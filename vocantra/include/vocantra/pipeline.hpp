#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "vocantra/error.hpp"
#include "vocantra/model.hpp"
#include "vocantra/result.hpp"

namespace vocantra {

// Tokens at most emitted at one encoder frame before the decoder moves on.
inline constexpr std::uint64_t kMaxSymbolsPerFrame = 10;

struct DecodedTokens {
  std::vector<std::int32_t> token_ids;
  std::vector<std::uint64_t> frames;
};

// Row-major batch of waveforms: rows × cols samples, read in place; the caller keeps them alive.
struct WaveformBatch {
  std::span<const float> samples;
  std::size_t rows = 0;
  std::size_t cols = 0;
};

// One stage of a pipeline call: all of its time, and the part spent inside the runtime's Run calls.
struct StageTime {
  std::chrono::nanoseconds wall{0};
  std::chrono::nanoseconds run{0};
};

// Where the time of one pipeline call went; filled when the caller asks for it. Times add up over
// the calls that share one PipelineStats.
struct PipelineStats {
  std::uint64_t decoder_runs = 0;
  std::chrono::nanoseconds run_time{0};  // inside the runtime's Run calls, all three sessions
  StageTime preprocessing;               // the waveform batch and the feature extractor
  StageTime encoder;                     // the encoder and the frames laid out for decoding
  StageTime decoding;                    // the greedy decoder loop over every row
  std::chrono::nanoseconds assembly{0};  // tokens to text, timestamps and segments
};

Result<std::vector<DecodedTokens>, SpeechEngineError> run_transducer_pipeline(const SpeechModel& model,
                                                                              const WaveformBatch& waveforms,
                                                                              std::span<const std::int64_t> lengths,
                                                                              PipelineStats* stats = nullptr);

// The greedy decoding loop on its own, with the joint network behind a step function.
struct DecoderState {
  std::vector<std::int64_t> shape;  // three dimensions
  std::vector<float> data;
};

struct DecoderStepResult {
  std::vector<float> scores;  // joint scores, batch axis removed, flattened
  DecoderState state_1;
  DecoderState state_2;
};

using DecoderStep = std::function<Result<DecoderStepResult, SpeechEngineError>(
    std::span<const float> frame, std::int32_t target, const DecoderState& state_1, const DecoderState& state_2)>;

// frames: T × D row-major; decodes frames 0 .. min(L, T) - 1.
Result<DecodedTokens, SpeechEngineError> greedy_decode(std::span<const float> frames, std::size_t frame_count,
                                                       std::size_t frame_width, std::uint64_t encoded_length,
                                                       std::int32_t blank_idx, std::size_t vocab_size,
                                                       DecoderState state_1, DecoderState state_2,
                                                       const DecoderStep& step);

// Index of the largest score; ties and NaN comparisons go to the later index.
std::size_t argmax_last(std::span<const float> scores) noexcept;

}  // namespace vocantra
