// Fuzzes the speech readers (model identifiers, the speech records) and the resampler.
#include <cstdint>
#include <cstring>
#include <vector>

#include "murtavine/app/transcription/audio.hpp"
#include "murtavine/app/transcription/commands.hpp"
#include "murtavine/app/transcription/download.hpp"
#include "murtavine/app/transcription/models.hpp"
#include "murtavine/app/transcription/resample.hpp"

using namespace murtavine;
using namespace murtavine::app::transcription;

namespace {
// The null pointer only selects the overload for T. A value the reader accepts must also survive
// being written and dumped.
template <class T>
void read_and_rewrite(const nlohmann::json& value) {
  auto r = read_record(murtavine_record(static_cast<const T*>(nullptr)), value);
  if (r.ok()) (void)write_record(murtavine_record(static_cast<const T*>(nullptr)), r.value()).dump();
}
}  // namespace

// A leading 'R' cannot begin valid JSON, so using it to select the resampler takes no useful input
// from the readers.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0 && data[0] == 'R' && size >= 5) {
    // 'R', a 32-bit rate, then f32 samples (bounded).
    std::uint32_t rate = 0;
    // Copied with memcpy because the bytes after the tag need not be aligned.
    std::memcpy(&rate, data + 1, 4);
    // Rounds down: 12 bytes of input leave 7 after the header, which make one sample, and 3 go
    // unused.
    std::vector<float> samples((size - 5) / 4);
    if (!samples.empty()) std::memcpy(samples.data(), data + 5, samples.size() * 4);
    (void)resample_to_16k_mono(samples, rate % 400'000);
    return 0;
  }
  // With exceptions turned off, malformed text comes back as a discarded value.
  auto value = nlohmann::json::parse(data, data + size, nullptr, false);
  if (value.is_discarded()) return 0;
  (void)read_model_id(value);
  // Every reader gets the same value, whatever shape it has, so mismatched types are exercised
  // too.
  read_and_rewrite<SpeechModelInfo>(value);
  read_and_rewrite<DownloadProgress>(value);
  read_and_rewrite<InputDeviceInfo>(value);
  read_and_rewrite<SpeechText>(value);
  read_and_rewrite<RecordingStatePayload>(value);
  return 0;
}
