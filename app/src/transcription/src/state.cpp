/*
 * Holds the one recording that can be under way, with its state, capture handle, sample buffer and
 * rate, all guarded by one mutex. A recording goes from begin_recording through take_recording to
 * end_recording, or is dropped by cancel_recording. The generation number ties a late end to the
 * recording it belongs to.
 */
#include "murtavine/app/transcription/state.hpp"

#include "murtavine/app/transcription/errors.hpp"

namespace murtavine::app::transcription {

std::string_view recording_state_text(RecordingState state) {
  switch (state) {
    case RecordingState::Idle:
      return "idle";
    case RecordingState::Recording:
      return "recording";
    case RecordingState::Transcribing:
      return "transcribing";
  }
  return "idle";
}

TranscriptionState::TranscriptionState(std::shared_ptr<AudioHost> host) : host_(std::move(host)) {}

// Of two concurrent callers one gets the handle and the other nullopt, because the optional is
// emptied under the same lock. The explicit reset matters: moving out of the handle leaves the
// optional engaged.
std::optional<TranscriptionState::Taken> TranscriptionState::take_recording() {
  std::lock_guard lock(mutex_);
  if (!capture_) return std::nullopt;
  Taken taken{std::move(*capture_), samples_, sample_rate_, generation_};
  capture_.reset();
  state_ = RecordingState::Transcribing;
  return taken;
}

Result<void> TranscriptionState::begin_recording(CaptureHandle handle, std::shared_ptr<SampleBuffer> buffer) {
  {
    std::unique_lock lock(mutex_);
    if (state_ == RecordingState::Idle) {
      sample_rate_ = handle.sample_rate();
      capture_.reset();  // an older handle, stopped and joined under the lock
      capture_.emplace(std::move(handle));
      samples_ = std::move(buffer);
      state_ = RecordingState::Recording;
      ++generation_;
      return {};
    }
  }
  // Refused: the unwanted capture is stopped after the lock is released, so other callers do not
  // wait for it.
  buffer.reset();
  handle.stop();
  return busy_error(std::string(kRecordingInProgress));
}

void TranscriptionState::cancel_recording() {
  std::lock_guard lock(mutex_);
  capture_.reset();
  state_ = RecordingState::Idle;
}

// Generations grow with each accepted start. If a job took generation 4, was cancelled and a new
// start made it 5, ending 4 returns false and the new recording stays in its state.
bool TranscriptionState::end_recording(std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  if (generation_ != generation) return false;
  state_ = RecordingState::Idle;
  return true;
}

void TranscriptionState::set_input_device(std::optional<std::string> name) {
  std::lock_guard lock(mutex_);
  input_device_ = std::move(name);
}
std::optional<std::string> TranscriptionState::input_device() const {
  std::lock_guard lock(mutex_);
  return input_device_;
}
void TranscriptionState::set_selected_model(ModelId id) {
  std::lock_guard lock(mutex_);
  selected_model_ = id;
}
std::optional<ModelId> TranscriptionState::selected_model() const {
  std::lock_guard lock(mutex_);
  return selected_model_;
}
RecordingState TranscriptionState::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}
std::uint32_t TranscriptionState::sample_rate() const {
  std::lock_guard lock(mutex_);
  return sample_rate_;
}
std::shared_ptr<SampleBuffer> TranscriptionState::samples() const {
  std::lock_guard lock(mutex_);
  return samples_;
}

std::shared_ptr<TranscriptionState> make_transcription_state() { return make_transcription_state(make_pulse_host()); }
std::shared_ptr<TranscriptionState> make_transcription_state(std::shared_ptr<AudioHost> host) {
  return std::make_shared<TranscriptionState>(std::move(host));
}

}  // namespace murtavine::app::transcription
