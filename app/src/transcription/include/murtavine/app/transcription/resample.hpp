#pragma once
// One finished recording, brought to 16 kHz mono before transcription.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "murtavine/client/error.hpp"
#include "murtavine/client/result.hpp"

namespace murtavine::app::transcription {

inline constexpr std::uint32_t kTargetRate = 16'000;
inline constexpr double kCapTargetSamples = 9'600'000.0;  // 600 s at the target rate
inline constexpr std::size_t kResampleBlock = 16'384;
inline constexpr double kMaxRelativeRatio = 1.1;
inline constexpr double kReserveFactor = 1.05;

// A double turned into a length: fraction cut toward zero; negative and NaN give 0, values past
// the largest length give the largest length.
std::size_t saturating_length(double value);

// The input samples the 600-second limit keeps at `sample_rate` (no limit at 16 kHz).
std::size_t resample_input_cap(std::uint32_t sample_rate);

// A one-channel linear-interpolation converter over fixed blocks; keeps its position and the
// last input sample from block to block. No anti-aliasing filter.
class LinearConverter {
 public:
  // Fails with a display text when the settings are out of range.
  static Result<LinearConverter, std::string> create(double ratio, double max_relative_ratio, std::size_t block_size,
                                                     std::size_t channels);
  // Exactly one block of `block_size` samples; appends what it yields to `out`.
  Result<void, std::string> process(std::span<const float> block, std::vector<float>& out);

 private:
  LinearConverter(double ratio, std::size_t block_size) : step_(1.0 / ratio), block_size_(block_size) {}
  double position(std::uint64_t k) const;
  double step_;  // input samples per output sample
  std::size_t block_size_;
  std::uint64_t consumed_ = 0;  // input samples seen before the current block
  std::uint64_t produced_ = 0;  // output samples so far
  float last_ = 0.0F;           // the last input sample of the previous block
};

// Converts mono samples at `sample_rate` to 16 kHz. Input beyond 600 s is dropped with one
// "[speech] " line on standard error. Fails with audioError when no converter can be made.
Result<std::vector<float>> resample_to_16k_mono(std::span<const float> samples, std::uint32_t sample_rate);

// The same conversion into `out`, which is cleared first and keeps its capacity from call to call.
// On failure `out` is left empty.
Result<void> resample_to_16k_mono_into(std::span<const float> samples, std::uint32_t sample_rate,
                                       std::vector<float>& out);

}  // namespace murtavine::app::transcription
