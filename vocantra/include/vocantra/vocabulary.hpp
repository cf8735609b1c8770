#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vocantra/error.hpp"
#include "vocantra/result.hpp"

namespace vocantra {

// Ids above this are refused: one stray huge id would otherwise ask for a huge table.
inline constexpr std::uint64_t kMaxVocabularyId = 1'000'000;

struct Vocabulary {
  std::vector<std::string> tokens;  // text by id; ids no line names hold ""
  std::optional<std::int32_t> blank_id;
};

Result<Vocabulary, IoError> load_vocabulary(const std::filesystem::path& path);

// The reading rules of load_vocabulary on text already in memory; `source` only names it in the
// log.
Result<Vocabulary, IoError> parse_vocabulary(std::string_view text, std::string_view source);

}  // namespace vocantra
