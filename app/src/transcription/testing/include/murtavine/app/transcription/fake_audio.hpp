/*
 * Stands in for sound hardware so that capture code can be driven from tests. A host hands out
 * shared devices, a device copies its script into each stream it builds, and the stream's thread
 * pushes the blocks, then the optional error, through the callbacks it was given. One set of
 * counters is shared by the host, its devices and their streams, so a test can wait for progress
 * or check that streams were closed.
 */
#pragma once
// A scripted audio host for tests: devices with fixed names and configurations whose streams
// deliver a given sequence of blocks from a thread of their own, as a capture library would.
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "murtavine/app/transcription/audio.hpp"

namespace murtavine::app::transcription::testing {

// Tests fill this in by position, so a new or moved field changes the meaning of their
// initialisers.
struct FakeDeviceScript {
  std::optional<std::string> name;                                                // nullopt: reading the name fails
  std::optional<InputConfig> config = InputConfig{1, 16'000, SampleFormat::F32};  // nullopt: config fails
  std::optional<std::string> build_error;
  std::optional<std::string> start_error;
  std::vector<std::vector<std::byte>> blocks;     // raw interleaved samples of the stream's type
  std::optional<std::string> error_after_blocks;  // reported once the blocks are out
  std::chrono::milliseconds block_interval{0};
};

// Copies the object bytes as they lie in memory, so T must be trivially copyable. For example,
// 1024 floats become 4096 bytes.
template <class T>
std::vector<std::byte> raw_block(const std::vector<T>& values) {
  std::vector<std::byte> out(values.size() * sizeof(T));
  std::memcpy(out.data(), values.data(), out.size());
  return out;
}

// Atomic because stream threads raise these while the test thread polls them. Built minus released
// gives the number of streams still alive.
struct FakeCounters {
  std::atomic<int> streams_built{0};
  std::atomic<int> streams_released{0};
  std::atomic<int> blocks_delivered{0};
  std::atomic<int> errors_reported{0};  // stream errors handed to the capture
};

class FakeStream final : public AudioStream {
 public:
  FakeStream(FakeDeviceScript script, SampleFormat format, DataCallback data, ErrorCallback error,
             std::shared_ptr<FakeCounters> counters)
      : script_(std::move(script)),
        format_(format),
        data_(std::move(data)),
        error_(std::move(error)),
        counters_(std::move(counters)) {
    ++counters_->streams_built;
  }
  // The flag makes the feeder stop before its next block, and the join keeps the script and
  // callbacks alive until it has finished with them. A stream that was not started, or whose start
  // failed, has no thread to join. The release is counted after the join, so by then no callback
  // can still be running.
  ~FakeStream() override {
    stop_ = true;
    if (feeder_.joinable()) feeder_.join();
    ++counters_->streams_released;
  }
  Result<void, std::string> start() override {
    if (script_.start_error) return *script_.start_error;
    feeder_ = std::thread([this] {
      // The callback takes a count of samples, not bytes: a 4096-byte F32 block is reported as
      // 1024. Samples of all channels are counted together.
      const std::size_t width = format_ == SampleFormat::F32 ? 4 : 2;
      for (const auto& block : script_.blocks) {
        if (stop_) return;
        data_(block.data(), block.size() / width);
        // Raised after the callback returns, so a test that sees n knows the capture has already
        // handled n blocks.
        ++counters_->blocks_delivered;
        if (script_.block_interval.count() > 0) std::this_thread::sleep_for(script_.block_interval);
      }
      if (script_.error_after_blocks && !stop_) {
        error_(*script_.error_after_blocks);
        ++counters_->errors_reported;
      }
    });
    return {};
  }

 private:
  FakeDeviceScript script_;
  SampleFormat format_;
  DataCallback data_;
  ErrorCallback error_;
  std::shared_ptr<FakeCounters> counters_;
  std::atomic<bool> stop_{false};
  std::thread feeder_;
};

class FakeDevice final : public AudioDevice {
 public:
  FakeDevice(FakeDeviceScript script, std::shared_ptr<FakeCounters> counters)
      : script_(std::move(script)), counters_(std::move(counters)) {}
  std::optional<std::string> name() const override { return script_.name; }
  Result<InputConfig, std::string> default_input_config() const override {
    if (!script_.config) return std::string("device configuration unavailable");
    return *script_.config;
  }
  Result<std::unique_ptr<AudioStream>, std::string> build_input_stream(const InputConfig&, SampleFormat format,
                                                                       DataCallback data,
                                                                       ErrorCallback error) override {
    // A scripted build error returns before a stream exists, so neither the built nor the released
    // counter moves.
    if (script_.build_error) return *script_.build_error;
    return std::unique_ptr<AudioStream>(
        std::make_unique<FakeStream>(script_, format, std::move(data), std::move(error), counters_));
  }
  const FakeDeviceScript& script() const { return script_; }

 private:
  FakeDeviceScript script_;
  std::shared_ptr<FakeCounters> counters_;
};

class FakeHost final : public AudioHost {
 public:
  std::shared_ptr<FakeCounters> counters = std::make_shared<FakeCounters>();

  // Returns the device's index.
  std::size_t add(FakeDeviceScript script) {
    std::lock_guard lock(mutex_);
    devices_.push_back(std::make_shared<FakeDevice>(std::move(script), counters));
    return devices_.size() - 1;
  }
  void set_default(std::optional<std::size_t> index) {
    std::lock_guard lock(mutex_);
    default_ = index;
  }
  void fail_enumeration(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    enumeration_error_ = std::move(error);
  }

  // Gives null both when no default is set and when the index is past the last device.
  std::shared_ptr<AudioDevice> default_input_device() override {
    std::lock_guard lock(mutex_);
    if (!default_ || *default_ >= devices_.size()) return nullptr;
    return devices_[*default_];
  }
  Result<std::vector<std::shared_ptr<AudioDevice>>, std::string> input_devices() override {
    std::lock_guard lock(mutex_);
    if (enumeration_error_) return *enumeration_error_;
    return std::vector<std::shared_ptr<AudioDevice>>(devices_.begin(), devices_.end());
  }
  std::string_view library_phrase() const override { return "Fake audio"; }

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<AudioDevice>> devices_;
  std::optional<std::size_t> default_;
  std::optional<std::string> enumeration_error_;
};

}  // namespace murtavine::app::transcription::testing
