#pragma once

#include <filesystem>
#include <string>

namespace vocantra {

enum class IoErrorKind { NotFound, PermissionDenied, InvalidData, Other };

// An I/O failure with the operating system's (or the reader's) own text.
struct IoError {
  IoErrorKind kind = IoErrorKind::Other;
  std::string message;

  static IoError from_errno(int errno_value);
};

// A failure reported by ONNX Runtime: its status code and message.
struct OrtFailure {
  int code = 0;
  std::string message;
};

enum class SpeechEngineErrorKind { ModelNotFound, Inference, Audio, Config, Io, Other };

// The error of every engine operation.
struct SpeechEngineError {
  SpeechEngineErrorKind kind = SpeechEngineErrorKind::Other;
  std::string text;                          // Inference, Audio, Config, Other; Io: the I/O error's text
  std::filesystem::path path;                // ModelNotFound
  IoErrorKind io_kind = IoErrorKind::Other;  // Io

  static SpeechEngineError model_not_found(std::filesystem::path path);
  static SpeechEngineError inference(std::string text);
  static SpeechEngineError audio(std::string text);
  static SpeechEngineError config(std::string text);
  static SpeechEngineError io(IoError error);
  static SpeechEngineError other(std::string text);
  static SpeechEngineError from_ort(const OrtFailure& failure);
};

std::string format_engine_error(const SpeechEngineError& error);

}  // namespace vocantra
