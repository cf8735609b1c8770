/*
 * Connects the named speech commands to the capture, model and transcription code. Quick handlers
 * return their answer directly, while stopping, preloading and downloading pass their work to
 * run_blocking and answer through a Responder. A recording starts in start_recording_cmd, which
 * stores the capture in the shared TranscriptionState, and ends in stop_recording_cmd, which takes
 * it out again and gives the samples to a job. StopCloser then brings the state back to idle,
 * whether the job succeeds, fails or is dropped.
 */
#include "murtavine/app/transcription/commands.hpp"

#include <atomic>
#include <exception>
#include <memory>

#include "murtavine/app/dispatch/run_blocking.hpp"
#include "murtavine/app/transcription/audio.hpp"
#include "murtavine/app/transcription/download.hpp"
#include "murtavine/app/transcription/errors.hpp"
#include "murtavine/app/transcription/model_cache.hpp"
#include "murtavine/app/transcription/models.hpp"
#include "murtavine/app/transcription/state.hpp"

namespace murtavine::app::transcription {

const Record<SpeechText>& murtavine_record(const SpeechText*) {
  static const Record<SpeechText> r{"SpeechText", {field("text", &SpeechText::text)}};
  return r;
}

const Record<RecordingStatePayload>& murtavine_record(const RecordingStatePayload*) {
  static const Record<RecordingStatePayload> r{"RecordingStatePayload",
                                               {field("status", &RecordingStatePayload::status)}};
  return r;
}

namespace {

using dispatch::Answer;
using dispatch::Args;
using dispatch::ArgSpec;
using dispatch::CommandContext;
using dispatch::CommandSpec;
using dispatch::Responder;

// A failed send changes nothing.
void emit_state(const shell::AppHandle& app, RecordingState state) {
  const RecordingStatePayload payload{std::string(recording_state_text(state))};
  (void)app.emit(kRecordingStateEvent, write_record(murtavine_record(&payload), payload));
}
// Sends the same record that stop_recording_cmd answers with, so the event and the answer have one
// shape.
void emit_text(const shell::AppHandle& app, const std::string& text) {
  const SpeechText payload{text};
  (void)app.emit(kTextEvent, write_record(murtavine_record(&payload), payload));
}

// A failed read passes on the reader's message as the decoding error. The std::any must hold a
// ModelId, because the handlers fetch it with args.record<ModelId>.
dispatch::Decoded decode_model_id_arg(const nlohmann::json& value) {
  ASSIGN_OR_RETURN(const auto id, read_model_id(value), [](ReadError e) { return std::move(e.message); });
  return std::any(id);
}

// The name here must match the one the handlers look up.
constexpr ArgSpec kModelIdArgs[] = {dispatch::arg::record("modelId", &decode_model_id_arg)};
constexpr ArgSpec kDeviceArgs[] = {dispatch::arg::opt_text("deviceId")};

std::shared_ptr<TranscriptionState> speech_state(const CommandContext& ctx) { return ctx.state<TranscriptionState>(); }
MurtavineError state_missing() { return model_error("speech state is not available"); }

Answer list_input_devices_cmd(const CommandContext& ctx, const Args&) {
  auto st = speech_state(ctx);
  if (!st) return state_missing();
  ASSIGN_OR_RETURN(auto devices, list_input_devices(*st->host()));
  return write_device_list(devices);
}

// Passes the choice on without looking at whether the model's files are present.
Answer set_selected_model_cmd(const CommandContext& ctx, const Args& args) {
  auto st = speech_state(ctx);
  if (!st) return state_missing();
  st->set_selected_model(args.record<ModelId>("modelId"));
  return nullptr;
}

// An absent deviceId clears the choice, and start_capture then takes the default device. The value
// is read when a recording starts.
Answer set_input_device_cmd(const CommandContext& ctx, const Args& args) {
  auto st = speech_state(ctx);
  if (!st) return state_missing();
  st->set_input_device(args.opt_text("deviceId"));
  return nullptr;
}

Answer get_state_cmd(const CommandContext& ctx, const Args&) {
  auto st = speech_state(ctx);
  if (!st) return state_missing();
  return nlohmann::ordered_json(std::string(recording_state_text(st->state())));
}

// Emits idle whether or not a capture was stored.
Answer cancel_cmd(const CommandContext& ctx, const Args&) {
  auto st = speech_state(ctx);
  if (!st) return state_missing();
  st->cancel_recording();
  emit_state(ctx.app(), RecordingState::Idle);
  return nullptr;
}

// Works from the application's paths alone, so it needs no speech state; the same holds for
// deleting a model.
Answer list_models_cmd(const CommandContext& ctx, const Args&) {
  return write_model_infos(list_model_infos(ctx.app().paths()));
}

Answer delete_model_cmd(const CommandContext& ctx, const Args& args) {
  return delete_model_dir(ctx.app().paths(), args.record<ModelId>("modelId"));
}

// The model is checked first so that no microphone is opened without one. The capture is already
// running when begin_recording decides; if that reports busy, it has stopped the new capture, and
// no event is sent.
Answer start_recording_cmd(const CommandContext& ctx, const Args&) {
  auto st = speech_state(ctx);
  if (!st) return state_missing();
  if (!st->selected_model()) return model_error(std::string(kNoModelSelected));
  // A fresh buffer for each recording, shared by the capture thread and the state.
  auto buffer = std::make_shared<SampleBuffer>();
  ASSIGN_OR_RETURN(auto capture, start_capture(st->host(), st->input_device(), buffer));
  RETURN_IF_ERROR(st->begin_recording(std::move(capture), std::move(buffer)));
  emit_state(ctx.app(), RecordingState::Recording);
  return nullptr;
}

// The closing step of one stop, done once: by the job, or when an unrun job is dropped.
class StopCloser {
 public:
  // The generation ties this closer to the recording it was made for.
  StopCloser(shell::AppHandle app, std::shared_ptr<TranscriptionState> state, std::uint64_t generation)
      : app_(std::move(app)), state_(std::move(state)), generation_(generation) {}
  // A copy would carry its own flag and could close the same stop twice.
  StopCloser(const StopCloser&) = delete;
  StopCloser& operator=(const StopCloser&) = delete;
  ~StopCloser() { close(); }
  void close() {
    // exchange returns the old value, so just the first caller goes on, even when two threads
    // arrive together.
    if (done_.exchange(true)) return;
    // If recording 4 is still being transcribed when recording 5 begins, closing 4 changes nothing
    // and emits nothing.
    if (state_->end_recording(generation_)) emit_state(app_, RecordingState::Idle);
  }

 private:
  shell::AppHandle app_;
  std::shared_ptr<TranscriptionState> state_;
  std::uint64_t generation_;
  std::atomic<bool> done_{false};
};

// Taking the capture out claims the stop: a second stop finds none stored and is answered as busy.
// The capture is joined before the samples are collected, so the end of the recording is not lost.
void stop_recording_cmd(CommandContext ctx, Args, Responder reply) {
  auto st = speech_state(ctx);
  if (!st) return reply.answer(state_missing());
  auto taken = st->take_recording();
  if (!taken) return reply.answer(busy_error(std::string(kNotRecording)));
  emit_state(ctx.app(), RecordingState::Transcribing);
  taken->capture.stop();  // joined: no sample arrives after this
  // Made before the first return that follows the take. The job's closure shares it, so dropping
  // an unrun job runs the destructor.
  auto closer = std::make_shared<StopCloser>(ctx.app(), st, taken->generation);
  const auto model = st->selected_model();
  if (!model) {
    closer->close();
    return reply.answer(model_error(std::string(kNoModelSelected)));
  }
  std::vector<float> samples;
  {
    std::lock_guard lock(taken->samples->mutex);
    // Swapping hands over the samples without copying them.
    samples.swap(taken->samples->samples);
  }
  taken->samples.reset();
  const std::uint32_t rate = taken->sample_rate;
  const auto& app = ctx.app();
  // The lambda is not mutable, so the samples sit behind a shared pointer and can still be moved
  // out. The last argument is the answer for a job that is dropped unrun.
  dispatch::run_blocking(
      ctx, std::move(reply),
      [app, closer, rate, id = *model, samples = std::make_shared<std::vector<float>>(std::move(samples))]() -> Answer {
        // Exceptions become error results here, so the closing step and the answer below follow
        // the normal path.
        Result<std::string> result = [&]() -> Result<std::string> {
          try {
            return run_transcription_job(model_cache(), app.paths(), std::move(*samples), rate, id);
          } catch (const std::exception& e) {
            return model_error(std::string(kTaskPanicked) + e.what());
          } catch (...) {
            return model_error(std::string(kTaskPanicked) + "unknown failure");
          }
        }();
        // The text goes out before the idle event. An empty transcription sends no text event but
        // is still a successful answer.
        if (result && !result.value().empty()) emit_text(app, result.value());
        // Comes before the error return, so a failed transcription also leaves the transcribing
        // state.
        closer->close();
        RETURN_IF_ERROR(result);
        const SpeechText text{std::move(result).value()};
        return write_record(murtavine_record(&text), text);
      },
      model_error(std::string(kTaskPanicked) + "the job was dropped before it ran"));
}

// Best effort: a missing state, a missing model and a failed load are all answered with null. The
// job uses the same model_cache() as transcription.
void preload_cmd(CommandContext ctx, Args, Responder reply) {
  auto st = speech_state(ctx);
  const auto model = st ? st->selected_model() : std::nullopt;
  if (!model) return reply.answer(nullptr);
  const auto& app = ctx.app();
  dispatch::run_blocking(
      ctx, std::move(reply),
      [app, id = *model]() -> Answer {
        (void)run_preload_job(model_cache(), app.paths(), id);
        return nullptr;
      },
      nullptr);
}

void download_model_cmd(CommandContext ctx, Args args, Responder reply) {
  const ModelId id = args.record<ModelId>("modelId");
  const auto& app = ctx.app();
  dispatch::run_blocking(
      ctx, std::move(reply),
      [app, id]() -> Answer {
        // Holds its own copy of the app handle, and a progress event that cannot be sent does not
        // disturb the download.
        const ProgressSink sink = [app](const DownloadProgress& p) {
          (void)app.emit(kDownloadProgressEvent, write_record(murtavine_record(&p), p));
        };
        return download_model(app.paths(), model_spec(id), hub_settings_from_environment(), sink);
      },
      download_error(std::string(kDownloadTaskFailed) + "the job was dropped before it ran"));
}

// Each row's argument list must cover what its handler reads.
constexpr CommandSpec kSpeechCommands[] = {
    dispatch::sync_command("speech_list_input_devices", dispatch::kNoArgs, list_input_devices_cmd),
    dispatch::sync_command("speech_set_selected_model", kModelIdArgs, set_selected_model_cmd),
    dispatch::sync_command("speech_set_input_device", kDeviceArgs, set_input_device_cmd),
    dispatch::sync_command("speech_get_state", dispatch::kNoArgs, get_state_cmd),
    dispatch::sync_command("speech_cancel", dispatch::kNoArgs, cancel_cmd),
    dispatch::sync_command("speech_list_models", dispatch::kNoArgs, list_models_cmd),
    dispatch::sync_command("speech_delete_model", kModelIdArgs, delete_model_cmd),
    dispatch::sync_command("speech_start_recording", dispatch::kNoArgs, start_recording_cmd),
    dispatch::async_command("speech_stop_recording", dispatch::kNoArgs, stop_recording_cmd),
    dispatch::async_command("speech_preload", dispatch::kNoArgs, preload_cmd),
    dispatch::async_command("speech_download_model", kModelIdArgs, download_model_cmd),
};

}  // namespace

// The table has static storage, so the span stays valid.
std::span<const CommandSpec> commands() { return kSpeechCommands; }

}  // namespace murtavine::app::transcription
