#pragma once
// The engine's generated test models, padded past the download's 1024-byte plausibility limit.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "test_models.hpp"

namespace murtavine::app::transcription::testing {

inline std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An ONNX model keeps working with a (last-wins) doc_string field appended to its message.
inline std::string pad_onnx(std::string model, std::size_t at_least) {
  if (model.size() >= at_least) return model;
  std::size_t n = at_least - model.size() + 8;
  model.push_back(static_cast<char>(0x32));  // field 6, length-delimited
  for (std::size_t v = n;; v >>= 7) {
    if (v < 0x80) {
      model.push_back(static_cast<char>(v));
      break;
    }
    model.push_back(static_cast<char>((v & 0x7F) | 0x80));
  }
  model.append(n, 'p');
  return model;
}

// Lines without a space are skipped by the vocabulary reader.
inline std::string pad_vocab(std::string vocab, std::size_t at_least) {
  while (vocab.size() < at_least) vocab += "#padding-line-without-a-separator\n";
  return vocab;
}

// The four catalogue files, by name.
inline std::map<std::string, std::string> padded_model_files() {
  const auto dir = vocantra::testing::good_models();
  return {
      {"encoder-model.int8.onnx", pad_onnx(read_all(dir / "encoder-model.int8.onnx"), 1500)},
      {"decoder_joint-model.int8.onnx", pad_onnx(read_all(dir / "decoder_joint-model.int8.onnx"), 2500)},
      {"nemo128.onnx", pad_onnx(read_all(dir / "nemo128.onnx"), 1200)},
      {"vocab.txt", pad_vocab(read_all(dir / "vocab.txt"), 1100)},
  };
}

}  // namespace murtavine::app::transcription::testing
