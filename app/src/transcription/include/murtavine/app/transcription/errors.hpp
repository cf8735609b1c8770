#pragma once
// The six speech error codes; every speech failure the page sees is built here.
#include <string>
#include <string_view>

#include "murtavine/client/error.hpp"

namespace murtavine::app::transcription {

namespace speech_code {
inline constexpr std::string_view kNotLoaded = "notLoaded";
inline constexpr std::string_view kBusy = "busy";
inline constexpr std::string_view kAudioError = "audioError";
inline constexpr std::string_view kModelError = "modelError";
inline constexpr std::string_view kDownloadError = "downloadError";
inline constexpr std::string_view kIntegrityError = "integrityError";
}  // namespace speech_code

// Each keeps the message unchanged and carries no HTTP status.
MurtavineError not_loaded_error(std::string message);
MurtavineError busy_error(std::string message);
MurtavineError audio_error(std::string message);
MurtavineError model_error(std::string message);
MurtavineError download_error(std::string message);
MurtavineError integrity_error(std::string message);

}  // namespace murtavine::app::transcription
