/*
 * Keeps one loaded speech model in a slot between jobs and runs transcription on it. A job
 * resamples its audio, checks that the model's files are ready, then takes the cache mutex and
 * either reuses the slot or loads into it. That mutex covers the slot, its id, the load count and
 * the poisoned flag. An exception that unwinds a load or an inference sets the flag, and later
 * loads are then refused.
 */
#include "murtavine/app/transcription/model_cache.hpp"

#include <exception>

#include <vocantra/transcript.hpp>

#include "murtavine/app/transcription/errors.hpp"
#include "murtavine/app/transcription/resample.hpp"

namespace murtavine::app::transcription {

// Holds the cache lock; marks the cache poisoned when destroyed during unwinding.
class ModelCache::Guard {
 public:
  // Stores how many exceptions are already in flight, so one that was unwinding before the guard
  // existed does not poison the cache: 1 at the start and 1 at the end is normal, 1 and then 2 is
  // not.
  explicit Guard(ModelCache& cache) : cache_(cache), lock_(cache.mutex_), exceptions_(std::uncaught_exceptions()) {}
  ~Guard() {
    // This body runs before lock_ is destroyed, so the flag is written with the mutex still held.
    if (std::uncaught_exceptions() > exceptions_) cache_.poisoned_ = true;
  }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  ModelCache& cache_;
  std::lock_guard<std::mutex> lock_;
  int exceptions_;
};

ModelCache::ModelCache()
    : loader_([](const std::filesystem::path& dir) {
        return vocantra::load_speech_model(dir, vocantra::ModelQuantization::Int8);
      }) {}

MurtavineError model_load_error(ModelId id, const vocantra::SpeechEngineError& error) {
  return not_loaded_error("Failed to load model " + std::string(model_id_text(id)) + ": " +
                          vocantra::format_engine_error(error));
}

namespace {
// Called before the cache mutex is taken, so the file checks do not hold up a running job.
Result<void> check_ready(const shell::Paths& paths, ModelId id) {
  const auto status = model_status(paths, id);
  if (status.state == kStateReady) return {};
  return not_loaded_error("Model " + std::string(model_id_text(id)) + " is not ready (state: " + status.state +
                          "). Download it first.");
}
}  // namespace

Result<void> ModelCache::load_locked(const shell::Paths& paths, ModelId id) {
  // Tested before the slot, so even a model that is already loaded is refused once the cache is
  // poisoned.
  if (poisoned_) return not_loaded_error(std::string(kCacheLockPoisoned));
  if (slot_model_ && slot_id_ == id) return {};
  ASSIGN_OR_RETURN(auto dir, model_dir(paths, id));
  ASSIGN_OR_RETURN(auto loaded, loader_(dir),
                   [id](const vocantra::SpeechEngineError& e) { return model_load_error(id, e); });
  // The old model goes only once the new one stands.
  slot_model_ = std::make_unique<vocantra::SpeechModel>(std::move(loaded));
  // A failed load returns above this point, leaving the old model, its id and the count as they
  // were.
  slot_id_ = id;
  ++loads_;
  return {};
}

Result<void> ModelCache::load(const shell::Paths& paths, ModelId id) {
  if (auto ready = check_ready(paths, id); !ready) return ready;
  Guard guard(*this);
  return load_locked(paths, id);
}

// One hold over load and inference, so no other job can swap the model in between.
Result<std::string> ModelCache::transcribe(const shell::Paths& paths, ModelId id, std::span<const float> samples_16k) {
  RETURN_IF_ERROR(check_ready(paths, id));
  Guard guard(*this);
  RETURN_IF_ERROR(load_locked(paths, id));
  if (!slot_model_) return not_loaded_error(std::string(kModelEvicted));
  ASSIGN_OR_RETURN(auto result, vocantra::transcribe_padded(*slot_model_, samples_16k, vocantra::TranscribeOptions{}),
                   [](const vocantra::SpeechEngineError& e) {
                     return not_loaded_error("Transcription inference failed: " + vocantra::format_engine_error(e));
                   });
  return std::move(result.text);
}

bool ModelCache::poisoned() const {
  std::lock_guard lock(mutex_);
  return poisoned_;
}
std::optional<ModelId> ModelCache::loaded_id() const {
  std::lock_guard lock(mutex_);
  return slot_id_;
}
int ModelCache::loads() const {
  std::lock_guard lock(mutex_);
  return loads_;
}

ModelCache& model_cache() {
  static ModelCache cache;
  return cache;
}

Result<std::string> run_transcription_job(ModelCache& cache, const shell::Paths& paths, std::vector<float> samples,
                                          std::uint32_t sample_rate, ModelId id) {
  ASSIGN_OR_RETURN(auto resampled, resample_to_16k_mono(samples, sample_rate));
  // Swapping with an empty temporary releases the recording's buffer now, before the model load
  // and inference.
  std::vector<float>().swap(samples);
  // Measured after resampling, so the limit counts 16 kHz samples. A clip that is too short gives
  // empty text as a success and does not touch the model.
  if (resampled.size() < kMinTranscribeSamples) return std::string();
  return cache.transcribe(paths, id, resampled);
}

Result<void> run_preload_job(ModelCache& cache, const shell::Paths& paths, ModelId id) { return cache.load(paths, id); }

}  // namespace murtavine::app::transcription
