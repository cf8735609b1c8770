#pragma once
// The one process-wide speech state: chosen microphone and model, the running capture and the
// recording state machine.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "murtavine/client/error.hpp"
#include "murtavine/client/result.hpp"
#include "murtavine/app/transcription/audio.hpp"
#include "murtavine/app/transcription/models.hpp"

namespace murtavine::app::transcription {

enum class RecordingState : std::uint8_t { Idle, Recording, Transcribing };
std::string_view recording_state_text(RecordingState state);

inline constexpr std::uint32_t kInitialSampleRate = 44'100;
inline constexpr std::string_view kRecordingInProgress = "Recording already in progress";

class TranscriptionState {
 public:
  explicit TranscriptionState(std::shared_ptr<AudioHost> host);

  struct Taken {
    CaptureHandle capture;
    std::shared_ptr<SampleBuffer> samples;
    std::uint32_t sample_rate;
    std::uint64_t generation;  // which recording the taker owns
  };

  // Takes the running capture out (state becomes transcribing); nothing when none is stored.
  std::optional<Taken> take_recording();
  // Stores a new capture and buffer when idle; otherwise busy, and the new capture is stopped
  // and joined outside the lock.
  Result<void> begin_recording(CaptureHandle handle, std::shared_ptr<SampleBuffer> buffer);
  // Stops and drops a stored capture (joined under the lock); the state becomes idle.
  void cancel_recording();
  // The closing step of a stop: idle, unless a newer recording has begun since `generation`
  // (that recording owns the capture and the state). True when idle was set.
  bool end_recording(std::uint64_t generation);

  void set_input_device(std::optional<std::string> name);
  std::optional<std::string> input_device() const;
  void set_selected_model(ModelId id);
  std::optional<ModelId> selected_model() const;
  RecordingState state() const;
  std::uint32_t sample_rate() const;
  std::shared_ptr<SampleBuffer> samples() const;
  const std::shared_ptr<AudioHost>& host() const { return host_; }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> input_device_;
  std::shared_ptr<SampleBuffer> samples_ = std::make_shared<SampleBuffer>();
  std::optional<CaptureHandle> capture_;
  std::uint32_t sample_rate_ = kInitialSampleRate;
  RecordingState state_ = RecordingState::Idle;
  std::optional<ModelId> selected_model_;
  std::uint64_t generation_ = 0;  // bumped by every begun recording
  std::shared_ptr<AudioHost> host_;
};

// The state start-up places under the application's management, on the platform's audio host.
std::shared_ptr<TranscriptionState> make_transcription_state();
// Same on a given host (tests).
std::shared_ptr<TranscriptionState> make_transcription_state(std::shared_ptr<AudioHost> host);

}  // namespace murtavine::app::transcription
