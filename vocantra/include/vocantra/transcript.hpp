/*
 * Declares the way from audio samples to text with optional timed segments. The ids and frames
 * that the pipeline decodes become token texts and seconds, which the helpers gather step by step
 * into TimedToken, TimedWord and TranscriptSegment values. Times here are float seconds while the
 * pipeline counts encoder frames, so the constants are the bridge between samples, frames and
 * seconds.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vocantra/error.hpp"
#include "vocantra/model.hpp"
#include "vocantra/pipeline.hpp"
#include "vocantra/result.hpp"

namespace vocantra {

enum class TimestampGranularity { Token = 0, Word = 1, Sentence = 2 };

struct TranscribeOptions {
  std::optional<std::string> language;  // accepted, not used by this engine
  std::optional<TimestampGranularity> granularity;
};

struct DecodedTranscript {
  std::string text;
  std::vector<float> timestamps;
  std::vector<std::string> tokens;
};

struct TimedToken {
  std::string text;
  float start = 0.0F;
  float end = 0.0F;
  bool blank = false;
};

struct TimedWord {
  std::string text;
  std::vector<TimedToken> tokens;
  float start = 0.0F;
  float end = 0.0F;
};

struct TranscriptSegment {
  float start = 0.0F;
  float end = 0.0F;
  std::string text;
};

struct TranscriptResult {
  std::string text;
  std::optional<std::vector<TranscriptSegment>> segments;
};

inline constexpr std::uint32_t kSampleRate = 16'000;
// At 16,000 samples a second this is 4,000 samples.
inline constexpr std::uint32_t kLeadInMillis = 250;
// The same lead-in as kLeadInMillis in another unit; change both together or they no longer agree.
inline constexpr float kLeadInSeconds = 0.25F;
// Converts a frame index to a time: frame 25 is 25 × 0.08 = 2.0 s.
inline constexpr float kSecondsPerFrame = 0.08F;
inline constexpr float kLastTokenSeconds = 0.05F;

Result<TranscriptResult, SpeechEngineError> transcribe_padded(const SpeechModel& model, std::span<const float> samples,
                                                              const TranscribeOptions& options);

Result<TranscriptResult, SpeechEngineError> transcribe_samples(const SpeechModel& model, std::span<const float> samples,
                                                               TimestampGranularity granularity,
                                                               PipelineStats* stats = nullptr);

std::vector<float> pad_leading_silence(std::span<const float> samples, std::uint32_t millis);
std::vector<std::string> token_texts(const SpeechModel& model, std::span<const std::int32_t> ids);
std::string assemble_text(std::span<const std::string> texts);
std::vector<float> frames_to_seconds(std::span<const std::uint64_t> frames);
std::vector<TimedToken> timed_tokens(std::span<const std::string> tokens, std::span<const float> timestamps);
std::vector<TimedWord> group_words(std::span<const TimedToken> tokens);
// Takes the tokens by value, so a caller can move a finished group in; an empty optional means
// that no word came of them.
std::optional<TimedWord> make_word(std::vector<TimedToken> tokens);
std::vector<TranscriptSegment> group_sentences(std::span<const TimedWord> words);
std::vector<TranscriptSegment> build_segments(const DecodedTranscript& transcript, TimestampGranularity granularity);

}  // namespace vocantra
