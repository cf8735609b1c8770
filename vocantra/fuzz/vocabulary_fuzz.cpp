// Any byte string is either refused or read into a table that honours the reading rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vocantra/vocabulary.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto vocabulary = vocantra::parse_vocabulary(text, "fuzz");
  if (!vocabulary.ok()) {
    return 0;
  }
  const auto& tokens = vocabulary->tokens;
  if (tokens.empty() || tokens.size() > vocantra::kMaxVocabularyId + 1) {
    std::abort();
  }
  for (const auto& token : tokens) {
    // The word marker is always replaced, so no token can still hold it.
    if (token.find("\xE2\x96\x81") != std::string::npos) {
      std::abort();
    }
  }
  return 0;
}
