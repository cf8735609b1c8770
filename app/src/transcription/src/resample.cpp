#include "murtavine/app/transcription/resample.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "murtavine/app/transcription/errors.hpp"

namespace murtavine::app::transcription {
namespace {
// The converter's accepted ratio range, as wide as common converters allow.
constexpr double kMinRatio = 1.0 / 256.0;
constexpr double kMaxRatio = 256.0;
}  // namespace

std::size_t saturating_length(double value) {
  if (std::isnan(value) || value <= 0.0) return 0;
  constexpr auto kMax = std::numeric_limits<std::size_t>::max();
  if (value >= static_cast<double>(kMax)) return kMax;
  return static_cast<std::size_t>(value);
}

std::size_t resample_input_cap(std::uint32_t sample_rate) {
  if (sample_rate == kTargetRate) return std::numeric_limits<std::size_t>::max();
  return saturating_length((kCapTargetSamples * static_cast<double>(sample_rate)) / static_cast<double>(kTargetRate));
}

Result<LinearConverter, std::string> LinearConverter::create(double ratio, double max_relative_ratio,
                                                             std::size_t block_size, std::size_t channels) {
  if (channels != 1) return std::string("Unsupported number of channels.");
  if (block_size == 0) return std::string("Block size must be greater than zero.");
  if (!(ratio >= kMinRatio && ratio <= kMaxRatio)) return std::string("SRC ratio outside [1/256, 256] range.");
  if (!(max_relative_ratio >= 1.0)) return std::string("Maximum relative ratio must be at least 1.");
  return LinearConverter(ratio, block_size);
}

Result<void, std::string> LinearConverter::process(std::span<const float> block, std::vector<float>& out) {
  if (block.size() != block_size_) return std::string("Input block has the wrong length.");
  const std::uint64_t end = consumed_ + block.size();  // absolute index one past the block
  // Room for every output this block can yield, written in place and trimmed after.
  const std::size_t start = out.size();
  const auto room = static_cast<std::size_t>(static_cast<double>(block.size()) / step_) + 2;
  out.resize(start + room);
  float* dst = out.data() + start;
  std::size_t n = 0;
  for (; n < room; ++n) {
    const double pos = static_cast<double>(produced_ + n) * step_;
    const auto left = static_cast<std::uint64_t>(pos);
    if (left + 1 >= end) break;  // the right neighbour has not arrived yet
    const double frac = pos - static_cast<double>(left);
    const float a = left < consumed_ ? last_ : block[left - consumed_];
    const float b = block[left + 1 - consumed_];
    dst[n] = static_cast<float>(a + (static_cast<double>(b) - a) * frac);
  }
  out.resize(start + n);
  produced_ += n;
  last_ = block.back();
  consumed_ = end;
  return {};
}

Result<std::vector<float>> resample_to_16k_mono(std::span<const float> samples, std::uint32_t sample_rate) {
  if (sample_rate == kTargetRate) return std::vector<float>(samples.begin(), samples.end());

  std::size_t n = samples.size();
  const std::size_t cap = resample_input_cap(sample_rate);
  if (n > cap) {
    const std::string line = "[speech] resample_to_16k_mono: input length " + std::to_string(n) + " exceeds cap " +
                             std::to_string(cap) + "; truncating\n";
    (void)std::fwrite(line.data(), 1, line.size(), stderr);
    n = cap;
  }
  const double ratio = static_cast<double>(kTargetRate) / static_cast<double>(sample_rate);
  auto converter = LinearConverter::create(ratio, kMaxRelativeRatio, kResampleBlock, 1);
  if (!converter) return audio_error("Failed to create resampler: " + converter.error());

  std::vector<float> result;
  result.reserve(saturating_length(ratio * static_cast<double>(n) * kReserveFactor));
  std::vector<float> padded;  // only the last, short block is copied
  for (std::size_t at = 0; at < n;) {
    const std::size_t take = std::min(n - at, kResampleBlock);
    std::span<const float> block = samples.subspan(at, take);
    if (take < kResampleBlock) {
      padded.assign(kResampleBlock, 0.0F);
      std::copy(block.begin(), block.end(), padded.begin());
      block = padded;
    }
    auto done = converter.value().process(block, result);
    if (!done) return audio_error("Resample failed: " + done.error());
    at += take;
  }
  const std::size_t expected = saturating_length(std::round(ratio * static_cast<double>(n)));
  if (result.size() > expected) result.resize(expected);
  return result;
}

}  // namespace murtavine::app::transcription
