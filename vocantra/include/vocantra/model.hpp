/*
 * Gathers what transcription needs from a model directory into one SpeechModel: three runtime
 * sessions, the token texts by id and the blank id. load_speech_model picks the files through
 * resolve_model_file, opens the sessions and reads the vocabulary. SpeechModel holds ModelSession
 * members, so it can be moved but not copied.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "vocantra/error.hpp"
#include "vocantra/result.hpp"
#include "vocantra/session.hpp"

namespace vocantra {

enum class ModelQuantization : std::uint8_t { None = 0, Fp16 = 1, Int8 = 2, Int4 = 3 };

struct SpeechModel {
  ModelSession encoder;
  ModelSession decoder_joint;
  ModelSession preprocessor;
  std::vector<std::string> vocab;
  // Equals vocab.size() after loading; greedy decoding ignores scores at or past this index.
  std::size_t vocab_size = 0;
  // Also the target fed to the decoder before a row has emitted its first token.
  std::int32_t blank_idx = 0;
};

inline constexpr std::string_view kEncoderBaseName = "encoder-model";
inline constexpr std::string_view kDecoderJointBaseName = "decoder_joint-model";
inline constexpr std::string_view kPreprocessorFileName = "nemo128.onnx";
inline constexpr std::string_view kVocabularyFileName = "vocab.txt";

std::filesystem::path resolve_model_file(const std::filesystem::path& directory, std::string_view name,
                                         ModelQuantization quantization);

Result<SpeechModel, SpeechEngineError> load_speech_model(const std::filesystem::path& directory,
                                                         ModelQuantization quantization);

namespace detail {
Result<SpeechModel, SpeechEngineError> load_speech_model_with_mode(const std::filesystem::path& directory,
                                                                   ModelQuantization quantization, ExecutionMode mode);
}  // namespace detail

}  // namespace vocantra
