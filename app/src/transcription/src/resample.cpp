#include "murtavine/app/transcription/resample.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "murtavine/app/transcription/errors.hpp"

namespace murtavine::app::transcription {
namespace {
// The converter's accepted ratio range, as wide as common converters allow.
constexpr double kMinRatio = 1.0 / 256.0;
constexpr double kMaxRatio = 256.0;
constexpr std::uintptr_t kHugePage = 2U << 20;

// A fresh result of ten minutes is tens of megabytes, and faulting it in 4 KiB pages costs about as
// much as the conversion: ask for huge pages where the system gives them on request. Only advice;
// the memory is untouched here.
void prefer_huge_pages([[maybe_unused]] const std::vector<float>& fresh) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  auto* const base = reinterpret_cast<char*>(const_cast<float*>(fresh.data()));
  const auto begin = reinterpret_cast<std::uintptr_t>(base);
  const auto end = begin + fresh.capacity() * sizeof(float);
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = end & ~(kHugePage - 1);
  if (last > first) (void)madvise(base + (first - begin), last - first, MADV_HUGEPAGE);
#endif
}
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

// Input position of output sample k: the same product for every k, wherever its block starts.
double LinearConverter::position(std::uint64_t k) const { return static_cast<double>(k) * step_; }

Result<void, std::string> LinearConverter::process(std::span<const float> block, std::vector<float>& out) {
  if (block.size() != block_size_) return std::string("Input block has the wrong length.");
  const std::uint64_t end = consumed_ + block.size();  // absolute index one past the block
  // Output k exists in this block while its right neighbour has arrived: floor(pos(k)) + 1 < end.
  const auto ready = [&](std::uint64_t k) { return static_cast<std::uint64_t>(position(k)) + 1 < end; };
  std::uint64_t last = produced_ + static_cast<std::uint64_t>(static_cast<double>(block.size()) / step_) + 2;
  while (last > produced_ && !ready(last - 1)) --last;
  while (ready(last)) ++last;
  const std::size_t count = static_cast<std::size_t>(last - produced_);
  const std::size_t start = out.size();
  out.resize(start + count);  // one block's worth, still in cache when overwritten below
  float* dst = out.data() + start;
  const float* src = block.data();

  // Outputs that still lean on the previous block's last sample come first.
  std::size_t n = 0;
  for (; n < count; ++n) {
    const double pos = position(produced_ + n);
    const auto left = static_cast<std::uint64_t>(pos);
    if (left >= consumed_) break;
    const double frac = pos - static_cast<double>(left);
    dst[n] = static_cast<float>(last_ + (static_cast<double>(src[0]) - last_) * frac);
  }
  // The rest lie inside the block: positions relative to its start stay exact (both terms are
  // below 2^53 and the difference is smaller than either), so 32-bit indices do.
  const double base = static_cast<double>(consumed_);
  double k = static_cast<double>(produced_ + n);
  const double step = step_;
  for (; n < count; ++n, k += 1.0) {
    const double local = k * step - base;
    const auto left = static_cast<std::int32_t>(local);
    const double frac = local - static_cast<double>(left);
    const float a = src[left];
    const float b = src[left + 1];
    dst[n] = static_cast<float>(a + (static_cast<double>(b) - a) * frac);
  }
  produced_ = last;
  last_ = block.back();
  consumed_ = end;
  return {};
}

Result<void> resample_to_16k_mono_into(std::span<const float> samples, std::uint32_t sample_rate,
                                       std::vector<float>& out) {
  out.clear();
  if (sample_rate == kTargetRate) {
    out.assign(samples.begin(), samples.end());
    return {};
  }

  std::size_t n = samples.size();
  const std::size_t cap = resample_input_cap(sample_rate);
  if (n > cap) {
    const std::string line = "[speech] resample_to_16k_mono: input length " + std::to_string(n) + " exceeds cap " +
                             std::to_string(cap) + "; truncating\n";
    (void)std::fwrite(line.data(), 1, line.size(), stderr);
    n = cap;
  }
  const double ratio = static_cast<double>(kTargetRate) / static_cast<double>(sample_rate);
  ASSIGN_OR_RETURN(auto converter, LinearConverter::create(ratio, kMaxRelativeRatio, kResampleBlock, 1),
                   [](const std::string& e) { return audio_error("Failed to create resampler: " + e); });

  const std::size_t reserve = saturating_length(ratio * static_cast<double>(n) * kReserveFactor);
  if (out.capacity() < reserve) {
    out.reserve(reserve);
    prefer_huge_pages(out);
  }
  std::vector<float> padded;  // only the last, short block is copied
  for (std::size_t at = 0; at < n;) {
    const std::size_t take = std::min(n - at, kResampleBlock);
    std::span<const float> block = samples.subspan(at, take);
    if (take < kResampleBlock) {
      padded.assign(kResampleBlock, 0.0F);
      std::copy(block.begin(), block.end(), padded.begin());
      block = padded;
    }
    auto done = converter.process(block, out);
    if (!done) {
      out.clear();
      return audio_error("Resample failed: " + done.error());
    }
    at += take;
  }
  const std::size_t expected = saturating_length(std::round(ratio * static_cast<double>(n)));
  if (out.size() > expected) out.resize(expected);
  return {};
}

Result<std::vector<float>> resample_to_16k_mono(std::span<const float> samples, std::uint32_t sample_rate) {
  std::vector<float> result;
  RETURN_IF_ERROR(resample_to_16k_mono_into(samples, sample_rate, result));
  return result;
}

}  // namespace murtavine::app::transcription
