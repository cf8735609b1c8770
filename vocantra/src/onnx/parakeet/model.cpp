/*
 * Loads a speech model from a directory: it resolves the file names, opens the three sessions,
 * reads the vocabulary and only then fills a SpeechModel. The first failure ends the load, with
 * session failures converted by from_ort and vocabulary failures by io. The quantization affects
 * the encoder and the decoder-joint file, each resolved on its own, so one may be quantized while
 * the other falls back to the plain file.
 */
#include "vocantra/model.hpp"

#include <sstream>

#include "vocantra/log.hpp"
#include "vocantra/vocabulary.hpp"

namespace vocantra {
namespace {

constexpr std::string_view kSessionTarget = "vocantra::onnx::session";
constexpr std::string_view kParakeetTarget = "vocantra::onnx::parakeet";

std::string_view suffix_of(ModelQuantization quantization) {
  switch (quantization) {
    case ModelQuantization::Fp16:
      return "fp16";
    case ModelQuantization::Int8:
      return "int8";
    case ModelQuantization::Int4:
      return "int4";
    case ModelQuantization::None:
      break;
  }
  // Reached for None, for which resolve_model_file returns before asking for a suffix.
  return {};
}

}  // namespace

// For "encoder-model" and Int8 this tries "encoder-model.int8.onnx" and falls back to
// "encoder-model.onnx". The fallback is returned without checking that it exists, so a missing
// plain file shows up only when the session is created.
std::filesystem::path resolve_model_file(const std::filesystem::path& directory, std::string_view name,
                                         ModelQuantization quantization) {
  const std::string plain_name = std::string(name) + ".onnx";
  if (quantization == ModelQuantization::None) {
    return directory / plain_name;
  }
  const auto suffix = suffix_of(quantization);
  auto quantized = directory / (std::string(name) + "." + std::string(suffix) + ".onnx");
  std::error_code ec;
  (void)std::filesystem::status(quantized, ec);
  // Any error from the lookup leads to the fallback, not just a missing file.
  if (!ec) {
    if (log::enabled()) {
      log::write(log::Level::Info, kSessionTarget, "Loading " + std::string(suffix) + " model: " + quantized.string());
    }
    return quantized;
  }
  if (log::enabled()) {
    log::write(log::Level::Warn, kSessionTarget,
               std::string(suffix) + " model not found at " + quantized.string() + ", falling back to " + plain_name);
  }
  return directory / plain_name;
}

namespace detail {

Result<SpeechModel, SpeechEngineError> load_speech_model_with_mode(const std::filesystem::path& directory,
                                                                   ModelQuantization quantization, ExecutionMode mode) {
  const auto encoder_path = resolve_model_file(directory, kEncoderBaseName, quantization);
  const auto decoder_path = resolve_model_file(directory, kDecoderJointBaseName, quantization);
  // Has one fixed name whatever the quantization.
  const auto preprocessor_path = directory / kPreprocessorFileName;

  // Sessions live in locals until the model is complete, so an early return releases them.
  ASSIGN_OR_RETURN(auto encoder, create_onnx_session_with_mode(encoder_path, std::nullopt, mode),
                   SpeechEngineError::from_ort);
  ASSIGN_OR_RETURN(auto decoder_joint, create_onnx_session_with_mode(decoder_path, std::nullopt, mode),
                   SpeechEngineError::from_ort);
  ASSIGN_OR_RETURN(auto preprocessor, create_onnx_session_with_mode(preprocessor_path, std::nullopt, mode),
                   SpeechEngineError::from_ort);

  ASSIGN_OR_RETURN(auto vocabulary, load_vocabulary(directory / kVocabularyFileName), SpeechEngineError::io);
  // Decoding cannot do without a blank id: it is the first target fed to the decoder and the
  // result that moves decoding to the next frame.
  if (!vocabulary.blank_id) {
    return fail(SpeechEngineError::io(IoError{IoErrorKind::InvalidData, "Missing <blk> token in vocabulary"}));
  }

  SpeechModel model;
  model.encoder = std::move(encoder);
  model.decoder_joint = std::move(decoder_joint);
  model.preprocessor = std::move(preprocessor);
  model.vocab = std::move(vocabulary.tokens);
  // This is the largest id plus one, gaps included, not the number of lines read. Ids 0 to 9 plus
  // a blank at 12 give 13.
  model.vocab_size = model.vocab.size();
  model.blank_idx = *vocabulary.blank_id;
  if (log::enabled()) {
    std::ostringstream message;
    message << "Loaded vocabulary with " << model.vocab_size << " tokens, blank_idx=" << model.blank_idx;
    log::write(log::Level::Info, kParakeetTarget, message.str());
  }
  return model;
}

}  // namespace detail

Result<SpeechModel, SpeechEngineError> load_speech_model(const std::filesystem::path& directory,
                                                         ModelQuantization quantization) {
  // Loading normally uses the parallel execution mode; the detail function exists so that another
  // mode can be chosen.
  return detail::load_speech_model_with_mode(directory, quantization, detail::ExecutionMode::Parallel);
}

}  // namespace vocantra
