/*
 * Builds the error values that the speech code returns: one small function per failure kind, each
 * pairing a fixed code from speech_code with the caller's message through a shared helper.
 */
#include "murtavine/app/transcription/errors.hpp"

namespace murtavine::app::transcription {
namespace {
// The third member is left empty, so these errors carry just a code and a message.
MurtavineError make(std::string_view code, std::string message) {
  return MurtavineError{std::string(code), std::move(message), std::nullopt};
}
}  // namespace

MurtavineError not_loaded_error(std::string message) { return make(speech_code::kNotLoaded, std::move(message)); }
MurtavineError busy_error(std::string message) { return make(speech_code::kBusy, std::move(message)); }
MurtavineError audio_error(std::string message) { return make(speech_code::kAudioError, std::move(message)); }
MurtavineError model_error(std::string message) { return make(speech_code::kModelError, std::move(message)); }
MurtavineError download_error(std::string message) { return make(speech_code::kDownloadError, std::move(message)); }
MurtavineError integrity_error(std::string message) { return make(speech_code::kIntegrityError, std::move(message)); }

}  // namespace murtavine::app::transcription
