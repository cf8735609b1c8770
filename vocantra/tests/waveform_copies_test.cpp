// How many whole copies of the waveform one transcription makes, counted at the allocator: the
// lead-in copy, nothing more; the runtime reads it in place (ten minutes of audio are about 38 MB
// a copy).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "test_models.hpp"
#include "vocantra/transcript.hpp"

namespace {
std::atomic<std::size_t> watched_bytes{0};
std::atomic<int> watched_allocations{0};
}  // namespace

void* operator new(std::size_t bytes) {
  if (bytes != 0 && bytes == watched_bytes.load()) watched_allocations.fetch_add(1);
  if (void* p = std::malloc(bytes == 0 ? 1 : bytes)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace vocantra {
namespace {

constexpr std::size_t kLeadInSamples = 4000;

TEST(WaveformCopies, PaddedTranscriptionCopiesTheWaveformOnce) {
  auto model = load_speech_model(testing::good_models(), ModelQuantization::Int8);
  ASSERT_TRUE(model.ok()) << format_engine_error(model.error());
  std::vector<testing::Frame> frames(12);
  frames[3].codes = {testing::token(1)};
  frames[4].codes = {testing::token(2)};
  frames[10].codes = {testing::token(3), testing::token(4)};
  const std::vector<float> audio = testing::script_audio(frames, kLeadInSamples);

  watched_bytes = (audio.size() + kLeadInSamples) * sizeof(float);
  auto result = transcribe_padded(model.value(), audio, {});
  watched_bytes = 0;
  ASSERT_TRUE(result.ok()) << format_engine_error(result.error());
  EXPECT_EQ(result->text, "Hello world.");
  EXPECT_EQ(watched_allocations.load(), 1);
}

}  // namespace
}  // namespace vocantra
