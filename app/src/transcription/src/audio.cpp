/*
 * Records microphone input on a thread of its own and leaves it as mono float samples in a shared
 * SampleBuffer. start_capture picks the device and its configuration on the caller's thread, sets
 * the buffer's limit, then spawns capture_thread_main, which builds and runs the stream. Each
 * block the stream delivers passes through convert_input_block and downmix_to_mono, which appends
 * under the buffer's mutex. The returned CaptureHandle shares an atomic flag with the thread;
 * stopping sets the flag and then joins, so the stream is gone once stop returns.
 */
#include <pthread.h>

#include <cstdio>
#include <system_error>

#include "murtavine/app/transcription/audio.hpp"
#include "murtavine/app/transcription/errors.hpp"
#include "murtavine/app/transcription/resample.hpp"

namespace murtavine::app::transcription {
namespace {

// The newline is joined on first so that the whole line goes out in one fwrite, which keeps lines
// from different threads apart.
void write_stderr_line(const std::string& text) {
  const std::string line = text + "\n";
  (void)std::fwrite(line.data(), 1, line.size(), stderr);
}

// Members are destroyed in reverse order, so the device is released before this reference to its
// host.
struct CaptureArgs {
  std::shared_ptr<AudioHost> host;  // keeps the library alive while the device is used
  std::shared_ptr<SampleBuffer> buffer;
  std::shared_ptr<AudioDevice> device;
  std::shared_ptr<std::atomic<bool>> stop_flag;
  std::size_t channels;
  InputConfig config;
};

// Builds, starts and releases the stream on this one thread. Failures here go to standard error,
// because start_capture does not wait for the stream to open.
void capture_thread_main(const CaptureArgs& args) {
  pthread_setname_np(pthread_self(), std::string(kCaptureThreadName).c_str());
  const SampleFormat format = args.config.format;
  // The same three formats that convert_input_block handles; a format added in one place needs the
  // other too.
  if (format != SampleFormat::I16 && format != SampleFormat::U16 && format != SampleFormat::F32) {
    write_stderr_line("[speech] Unsupported sample format: " + std::string(sample_format_name(format)));
    return;
  }
  // The callback owns a share of the buffer and copies of the plain values, so it does not depend
  // on args.
  auto data_buffer = args.buffer;
  const std::size_t channels = args.channels;
  DataCallback on_data = [data_buffer, channels, format](const void* samples, std::size_t count) {
    convert_input_block(format, samples, count, channels, *data_buffer);
  };
  const std::string phrase(args.host->library_phrase());
  ErrorCallback on_error = [phrase](const std::string& error) {
    write_stderr_line("[speech] " + phrase + " stream error: " + error);
  };
  auto stream = args.device->build_input_stream(args.config, format, std::move(on_data), std::move(on_error));
  if (!stream) {
    write_stderr_line("[speech] Failed to build input stream: " + stream.error());
    return;
  }
  auto started = stream.value()->start();
  if (!started) {
    write_stderr_line("[speech] Failed to start stream playback: " + started.error());
    return;  // the stream is released on the way out
  }
  while (!args.stop_flag->load(std::memory_order_seq_cst)) std::this_thread::sleep_for(kCapturePollInterval);
  stream.value().reset();  // capture ends here, before the thread does
}

}  // namespace

// Indexed by the enumerator's value, so the table must keep the order in which SampleFormat is
// declared.
std::string_view sample_format_name(SampleFormat format) {
  static constexpr std::string_view kNames[] = {"I8",  "I16", "I24", "I32", "I64", "U8",
                                                "U16", "U32", "U64", "F32", "F64"};
  return kNames[static_cast<std::size_t>(format)];
}

// The pointer is unused; its type selects the overload.
const Record<InputDeviceInfo>& murtavine_record(const InputDeviceInfo*) {
  static const Record<InputDeviceInfo> r{"InputDeviceInfo",
                                         {field("id", &InputDeviceInfo::id), field("label", &InputDeviceInfo::label),
                                          field("isDefault", &InputDeviceInfo::is_default)}};
  return r;
}

nlohmann::ordered_json write_device_list(const std::vector<InputDeviceInfo>& devices) {
  auto out = nlohmann::ordered_json::array();
  for (const auto& d : devices) out.push_back(write_record(murtavine_record(&d), d));
  return out;
}

// Ends this handle's own capture first, because assigning over a joinable std::thread terminates
// the process. Without the self check, assigning a handle to itself would stop its capture.
CaptureHandle& CaptureHandle::operator=(CaptureHandle&& other) noexcept {
  if (this != &other) {
    stop();
    stop_flag_ = std::move(other.stop_flag_);
    thread_ = std::move(other.thread_);
    sample_rate_ = other.sample_rate_;
  }
  return *this;
}

// The flag must be set before the join, since the thread leaves its polling loop on nothing else.
// A second call, or one on a moved-from handle, finds nothing to join.
void CaptureHandle::stop() {
  if (stop_flag_) stop_flag_->store(true, std::memory_order_seq_cst);
  if (thread_.joinable()) thread_.join();
}

void stop_capture(CaptureHandle handle) { handle.stop(); }

// A device's name doubles as its id, and the default is recognised by comparing names. Devices
// whose name cannot be read are left out.
Result<std::vector<InputDeviceInfo>> list_input_devices(AudioHost& host) {
  std::string default_name;
  if (auto dev = host.default_input_device()) {
    if (auto n = dev->name()) default_name = *n;
  }
  ASSIGN_OR_RETURN(const auto devices, host.input_devices(),
                   [](const std::string& e) { return audio_error("Failed to enumerate input devices: " + e); });
  std::vector<InputDeviceInfo> out;
  for (const auto& dev : devices) {
    auto n = dev->name();
    if (!n) continue;
    out.push_back({*n, *n, *n == default_name});
  }
  // With nothing usable enumerated, the host's default device is offered alone if it has a name.
  if (out.empty()) {
    if (auto dev = host.default_input_device()) {
      if (auto n = dev->name()) out.push_back({*n, *n, true});
    }
  }
  return out;
}

// No name means the default device; otherwise the first device with exactly that name is used.
// Success means the thread was spawned, not that the stream is already running.
Result<CaptureHandle> start_capture(const std::shared_ptr<AudioHost>& host, const std::optional<std::string>& name,
                                    std::shared_ptr<SampleBuffer> buffer) {
  std::shared_ptr<AudioDevice> device;
  if (!name) {
    device = host->default_input_device();
    if (!device) return audio_error("No default input device available");
  } else {
    ASSIGN_OR_RETURN(const auto devices, host->input_devices(),
                     [](const std::string& e) { return audio_error("Device enumeration failed: " + e); });
    for (const auto& dev : devices) {
      auto n = dev->name();
      if (n.value_or(std::string()) == *name) {
        device = dev;
        break;
      }
    }
    if (!device) return audio_error("Input device '" + *name + "' not found");
  }
  ASSIGN_OR_RETURN(const auto config, device->default_input_config(),
                   [](const std::string& e) { return audio_error("Failed to get input config: " + e); });
  auto stop_flag = std::make_shared<std::atomic<bool>>(false);
  const std::uint32_t rate = config.sample_rate;
  {
    // Keep only what the transcription's 600-second limit can use at this rate.
    std::lock_guard lock(buffer->mutex);
    // Set before the thread exists, so the first block already meets the limit. At 48 kHz, 600 s
    // comes to about 28,800,000 mono samples.
    buffer->cap = resample_input_cap(rate);
  }
  // stop_flag is copied, not moved, because the thread and the returned handle must share it.
  CaptureArgs args{host, std::move(buffer), std::move(device), stop_flag, config.channels, config};
  std::thread thread;
  try {
    thread = std::thread(capture_thread_main, std::move(args));
  } catch (const std::system_error& e) {
    return audio_error("Failed to spawn capture thread: " + e.code().message());
  }
  return CaptureHandle(std::move(stop_flag), std::move(thread), rate);
}

// Averages each frame: stereo 0.5 and 0.25 give 0.375. Samples that do not fill a frame are
// dropped, so 5 stereo samples give 2 frames. The averaging is done before the lock is taken.
void downmix_to_mono(std::span<const float> block, std::size_t channels, SampleBuffer& buffer) {
  if (channels == 0) return;
  const std::size_t frames = block.size() / channels;
  std::vector<float> mono(frames);
  for (std::size_t f = 0; f < frames; ++f) {
    float sum = 0.0F;
    for (std::size_t c = 0; c < channels; ++c) sum += block[f * channels + c];
    mono[f] = sum / static_cast<float>(channels);
  }
  std::lock_guard lock(buffer.mutex);
  if (buffer.poisoned) return;
  // The comparison keeps the unsigned subtraction from wrapping. With a cap of 100 and 98 stored,
  // a block of 10 adds 2.
  const std::size_t room = buffer.cap > buffer.samples.size() ? buffer.cap - buffer.samples.size() : 0;
  buffer.samples.insert(buffer.samples.end(), mono.begin(),
                        mono.begin() + static_cast<std::ptrdiff_t>(std::min(room, mono.size())));
}

// count is in samples across all channels, not in frames.
void convert_input_block(SampleFormat format, const void* samples, std::size_t count, std::size_t channels,
                         SampleBuffer& buffer) {
  std::vector<float> block(count);
  switch (format) {
    case SampleFormat::I16: {
      const auto* in = static_cast<const std::int16_t*>(samples);
      for (std::size_t i = 0; i < count; ++i) block[i] = static_cast<float>(in[i]) / 32768.0F;
      break;
    }
    case SampleFormat::U16: {
      const auto* in = static_cast<const std::uint16_t*>(samples);
      // Moves the unsigned midpoint to zero: 0 gives -1.0, 32768 gives 0.0 and 49152 gives 0.5.
      for (std::size_t i = 0; i < count; ++i) block[i] = (static_cast<float>(in[i]) - 32768.0F) / 32768.0F;
      break;
    }
    case SampleFormat::F32: {
      const auto* in = static_cast<const float*>(samples);
      std::copy_n(in, count, block.begin());
      break;
    }
    default:
      return;
  }
  downmix_to_mono(block, channels, buffer);
}

}  // namespace murtavine::app::transcription
