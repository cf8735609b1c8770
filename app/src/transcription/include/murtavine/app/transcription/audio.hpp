#pragma once
// Microphone capture: devices, one capture thread per recording, blocks turned into mono f32.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "murtavine/client/error.hpp"
#include "murtavine/client/record.hpp"
#include "murtavine/client/result.hpp"

namespace murtavine::app::transcription {

// ---- what capture needs of an audio library ------------------------------------------------

enum class SampleFormat : std::uint8_t { I8, I16, I24, I32, I64, U8, U16, U32, U64, F32, F64 };
std::string_view sample_format_name(SampleFormat format);

struct InputConfig {
  std::uint16_t channels = 1;
  std::uint32_t sample_rate = 0;
  SampleFormat format = SampleFormat::F32;
};

// Interleaved samples of the stream's type (int16_t, uint16_t or float), `count` values.
using DataCallback = std::function<void(const void* samples, std::size_t count)>;
using ErrorCallback = std::function<void(const std::string& error)>;

// A built input stream. Destroying it releases it: capture ends and no callback runs after the
// destructor returns.
class AudioStream {
 public:
  virtual ~AudioStream() = default;
  virtual Result<void, std::string> start() = 0;
};

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  virtual std::optional<std::string> name() const = 0;  // nullopt: the name cannot be read
  virtual Result<InputConfig, std::string> default_input_config() const = 0;
  // `format` is I16, U16 or F32; the buffer size is left to the library.
  virtual Result<std::unique_ptr<AudioStream>, std::string> build_input_stream(const InputConfig& config,
                                                                               SampleFormat format, DataCallback data,
                                                                               ErrorCallback error) = 0;
};

class AudioHost {
 public:
  virtual ~AudioHost() = default;
  virtual std::shared_ptr<AudioDevice> default_input_device() = 0;
  virtual Result<std::vector<std::shared_ptr<AudioDevice>>, std::string> input_devices() = 0;
  // Names the library in stream-error lines ("[speech] <phrase> stream error: ...").
  virtual std::string_view library_phrase() const = 0;
};

// The PulseAudio (or PipeWire pulse server) host.
std::shared_ptr<AudioHost> make_pulse_host();

// ---- the recording's samples -----------------------------------------------------------------

// Mono f32 samples of one recording, shared by the state, the capture and a stop. Appends past
// `cap` are dropped: the transcription never uses more than the first 600 s.
struct SampleBuffer {
  explicit SampleBuffer(std::size_t cap_samples = static_cast<std::size_t>(-1)) : cap(cap_samples) {}
  std::mutex mutex;
  bool poisoned = false;  // guarded by mutex; a poisoned buffer takes no more samples
  std::vector<float> samples;
  std::size_t cap;
};

struct InputDeviceInfo {
  std::string id;
  std::string label;
  bool is_default = false;
};
const Record<InputDeviceInfo>& murtavine_record(const InputDeviceInfo*);
nlohmann::ordered_json write_device_list(const std::vector<InputDeviceInfo>& devices);

// A running capture; exactly one owner. Destroying it stops and joins the capture.
class CaptureHandle {
 public:
  CaptureHandle(std::shared_ptr<std::atomic<bool>> stop_flag, std::thread thread, std::uint32_t sample_rate)
      : stop_flag_(std::move(stop_flag)), thread_(std::move(thread)), sample_rate_(sample_rate) {}
  CaptureHandle(CaptureHandle&&) noexcept = default;
  CaptureHandle& operator=(CaptureHandle&& other) noexcept;
  CaptureHandle(const CaptureHandle&) = delete;
  CaptureHandle& operator=(const CaptureHandle&) = delete;
  ~CaptureHandle() { stop(); }

  std::uint32_t sample_rate() const { return sample_rate_; }
  // Sets the stop flag and joins the capture thread (returns at once once joined).
  void stop();

 private:
  std::shared_ptr<std::atomic<bool>> stop_flag_;
  std::thread thread_;
  std::uint32_t sample_rate_;
};

inline constexpr auto kCapturePollInterval = std::chrono::milliseconds(50);
inline constexpr std::string_view kCaptureThreadName = "speech-capture";

Result<std::vector<InputDeviceInfo>> list_input_devices(AudioHost& host);
// Opens the named (or default) device and starts the "speech-capture" thread.
Result<CaptureHandle> start_capture(const std::shared_ptr<AudioHost>& host, const std::optional<std::string>& name,
                                    std::shared_ptr<SampleBuffer> buffer);
void stop_capture(CaptureHandle handle);

// Averages whole frames and appends them (a trailing partial frame is dropped).
void downmix_to_mono(std::span<const float> block, std::size_t channels, SampleBuffer& buffer);
// Turns one block of int16_t / uint16_t / float into f32 and down-mixes it.
void convert_input_block(SampleFormat format, const void* samples, std::size_t count, std::size_t channels,
                         SampleBuffer& buffer);

}  // namespace murtavine::app::transcription
