#pragma once
// One loaded speech model per process, and the two blocking jobs that use it.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <vocantra/model.hpp>

#include "murtavine/client/error.hpp"
#include "murtavine/client/result.hpp"
#include "murtavine/shell/paths.hpp"
#include "murtavine/app/transcription/models.hpp"

namespace murtavine::app::transcription {

inline constexpr std::string_view kCacheLockPoisoned = "Model cache lock poisoned";
inline constexpr std::string_view kModelEvicted = "Model evicted unexpectedly from cache";
inline constexpr std::size_t kMinTranscribeSamples = 1'600;  // 0.1 s at 16 kHz

using ModelLoader =
    std::function<vocantra::Result<vocantra::SpeechModel, vocantra::SpeechEngineError>(const std::filesystem::path&)>;

// The slot and its lock. The lock holds for a whole load and a whole transcription; work that
// leaves the lock by an exception marks it poisoned for good.
class ModelCache {
 public:
  // Loads the int8 files with the speech engine.
  ModelCache();
  explicit ModelCache(ModelLoader loader) : loader_(std::move(loader)) {}

  Result<void> load(const shell::Paths& paths, ModelId id);
  Result<std::string> transcribe(const shell::Paths& paths, ModelId id, std::span<const float> samples_16k);

  bool poisoned() const;
  std::optional<ModelId> loaded_id() const;
  int loads() const;  // successful loads so far

 private:
  class Guard;
  Result<void> load_locked(const shell::Paths& paths, ModelId id);  // under the lock
  ModelLoader loader_;
  mutable std::mutex mutex_;
  bool poisoned_ = false;  // guarded by mutex_
  std::optional<ModelId> slot_id_;
  std::unique_ptr<vocantra::SpeechModel> slot_model_;
  int loads_ = 0;
};

// The process-wide cache.
ModelCache& model_cache();

MurtavineError model_load_error(ModelId id, const vocantra::SpeechEngineError& error);

// Resample, skip recordings under 0.1 s, load if needed, transcribe. Consumes the samples.
Result<std::string> run_transcription_job(ModelCache& cache, const shell::Paths& paths, std::vector<float> samples,
                                          std::uint32_t sample_rate, ModelId id);
Result<void> run_preload_job(ModelCache& cache, const shell::Paths& paths, ModelId id);

}  // namespace murtavine::app::transcription
