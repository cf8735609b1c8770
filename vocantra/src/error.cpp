/*
 * Builds the engine's error values and turns them into text for display. Failures from the
 * operating system become an IoError first and those from the runtime an OrtFailure; io() and
 * from_ort() then lift them into SpeechEngineError, whose kind decides which fields
 * format_engine_error reads.
 */
#include "vocantra/error.hpp"

#include <cerrno>
#include <cstring>

namespace vocantra {

IoError IoError::from_errno(int errno_value) {
  IoErrorKind kind = IoErrorKind::Other;
  if (errno_value == ENOENT || errno_value == ENOTDIR) {
    kind = IoErrorKind::NotFound;
  } else if (errno_value == EACCES || errno_value == EPERM) {
    kind = IoErrorKind::PermissionDenied;
  }
  // On Linux, ENOENT gives "No such file or directory (os error 2)".
  return IoError{kind, std::string(std::strerror(errno_value)) + " (os error " + std::to_string(errno_value) + ")"};
}

// Fills path and leaves text alone; format_engine_error reads the path for this kind.
SpeechEngineError SpeechEngineError::model_not_found(std::filesystem::path path) {
  SpeechEngineError e;
  e.kind = SpeechEngineErrorKind::ModelNotFound;
  e.path = std::move(path);
  return e;
}

namespace {
SpeechEngineError with_text(SpeechEngineErrorKind kind, std::string text) {
  SpeechEngineError e;
  e.kind = kind;
  e.text = std::move(text);
  return e;
}
}  // namespace

SpeechEngineError SpeechEngineError::inference(std::string text) {
  return with_text(SpeechEngineErrorKind::Inference, std::move(text));
}
SpeechEngineError SpeechEngineError::audio(std::string text) {
  return with_text(SpeechEngineErrorKind::Audio, std::move(text));
}
SpeechEngineError SpeechEngineError::config(std::string text) {
  return with_text(SpeechEngineErrorKind::Config, std::move(text));
}
SpeechEngineError SpeechEngineError::other(std::string text) {
  return with_text(SpeechEngineErrorKind::Other, std::move(text));
}
SpeechEngineError SpeechEngineError::io(IoError error) {
  // Moves only the message out, so error.kind can still be read on the next line.
  auto e = with_text(SpeechEngineErrorKind::Io, std::move(error.message));
  e.io_kind = error.kind;
  return e;
}
// Keeps the message alone; the runtime's code is not carried over, and the failure is reported as
// an inference error even when it arose while loading a session.
SpeechEngineError SpeechEngineError::from_ort(const OrtFailure& failure) { return inference(failure.message); }

std::string format_engine_error(const SpeechEngineError& error) {
  switch (error.kind) {
    case SpeechEngineErrorKind::ModelNotFound:
      return "model not found: " + error.path.string();
    case SpeechEngineErrorKind::Inference:
      return "inference error: " + error.text;
    case SpeechEngineErrorKind::Audio:
      return "audio error: " + error.text;
    case SpeechEngineErrorKind::Config:
      return "config error: " + error.text;
    // These two kinds show their text as it stands, without a prefix.
    case SpeechEngineErrorKind::Io:
    case SpeechEngineErrorKind::Other:
      return error.text;
  }
  return error.text;
}

}  // namespace vocantra
