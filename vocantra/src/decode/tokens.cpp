/*
 * Reads a vocabulary of "token id" lines into a table indexed by id and picks out the id of the
 * blank token. load_vocabulary reads the whole file and hands its text to parse_vocabulary, which
 * first collects the entries as views into that text and then builds the table once the largest id
 * is known. Lines without a usable id are skipped, while invalid UTF-8 or an id above the limit
 * fails the whole load.
 */
#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <utility>

#include "text/unicode.hpp"
#include "vocantra/log.hpp"
#include "vocantra/vocabulary.hpp"

namespace vocantra {
namespace {

constexpr std::string_view kLogTarget = "vocantra::decode::tokens";
constexpr std::string_view kWordMarker = "\xE2\x96\x81";  // U+2581
constexpr std::string_view kBlankToken = "<blk>";

// Unsigned decimal that fits 64 bits; digits only, one leading '+' allowed.
std::optional<std::uint64_t> parse_id(std::string_view field) {
  if (!field.empty() && field.front() == '+') {
    field.remove_prefix(1);
  }
  if (field.empty()) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (const char c : field) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, because unsigned overflow would wrap silently. For a last digit of
    // 5 the bound is 1844674407370955161, which just yields the 64-bit maximum; for a 6 the bound
    // is one lower, so the same prefix is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      return std::nullopt;
    }
    value = value * 10 + digit;
  }
  return value;
}

// Turns each marker into one space, so "▁the" becomes " the" and joined tokens get their word
// gaps.
std::string replace_word_marker(std::string_view token) {
  std::string out;
  out.reserve(token.size());
  std::size_t pos = 0;
  while (true) {
    const auto hit = token.find(kWordMarker, pos);
    if (hit == std::string_view::npos) {
      out.append(token.substr(pos));
      return out;
    }
    out.append(token.substr(pos, hit - pos));
    out.push_back(' ');
    pos = hit + kWordMarker.size();
  }
}

}  // namespace

Result<Vocabulary, IoError> parse_vocabulary(std::string_view text, std::string_view source) {
  if (!text::is_valid_utf8(text)) {
    return fail(IoError{IoErrorKind::InvalidData, "stream did not contain valid UTF-8"});
  }

  struct Entry {
    std::string_view token;
    std::uint64_t id;
  };
  std::vector<Entry> entries;
  std::optional<std::int32_t> blank_id;
  std::uint64_t largest = 0;

  std::size_t line_start = 0;
  while (line_start < text.size()) {
    auto line_end = text.find('\n', line_start);
    std::string_view line;
    if (line_end == std::string_view::npos) {
      line = text.substr(line_start);
      line_start = text.size();
    } else {
      line = text.substr(line_start, line_end - line_start);
      line_start = line_end + 1;
      if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
      }
    }
    line = text::trim_white_space_end(line);

    const auto first_space = line.find(' ');
    if (first_space == std::string_view::npos) {
      continue;
    }
    const auto token = line.substr(0, first_space);
    auto rest = line.substr(first_space + 1);
    const auto second_space = rest.find(' ');
    // Only the second field counts and later ones are ignored: "a 5 x" gives id 5. Two spaces in a
    // row leave this field empty, so "a  5" is skipped.
    const auto id_field = second_space == std::string_view::npos ? rest : rest.substr(0, second_space);
    const auto id = parse_id(id_field);
    if (!id) {
      continue;
    }
    if (*id > kMaxVocabularyId) {
      return fail(IoError{IoErrorKind::InvalidData, "Vocabulary id " + std::to_string(*id) + " exceeds the limit of " +
                                                        std::to_string(kMaxVocabularyId)});
    }
    if (token == kBlankToken) {
      // The limit check above keeps the id well inside 32 bits, so the conversion loses nothing.
      // If several lines name the blank, the last one wins.
      blank_id = static_cast<std::int32_t>(static_cast<std::uint32_t>(*id & 0xFFFF'FFFFU));
    }
    largest = std::max(largest, *id);
    entries.push_back(Entry{token, *id});
  }

  Vocabulary vocabulary;
  // Ids 0 and 3 alone give four slots, with 1 and 2 empty. Text without entries still gives one
  // empty slot, since largest starts at 0.
  vocabulary.tokens.resize(static_cast<std::size_t>(largest) + 1);
  for (const auto& entry : entries) {
    // Entries are stored in file order, so a repeated id keeps its last text.
    vocabulary.tokens[static_cast<std::size_t>(entry.id)] = replace_word_marker(entry.token);
  }
  vocabulary.blank_id = blank_id;

  if (log::enabled()) {
    std::ostringstream message;
    message << "Loaded " << vocabulary.tokens.size() << " vocab tokens from " << source;
    log::write(log::Level::Info, kLogTarget, message.str());
  }
  return vocabulary;
}

Result<Vocabulary, IoError> load_vocabulary(const std::filesystem::path& path) {
  // Cleared first so that a value left by an earlier call is not reported as the reason for this
  // failure.
  errno = 0;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return fail(IoError::from_errno(errno != 0 ? errno : ENOENT));
  }
  std::error_code ec;
  // Opening a directory for reading can succeed on some platforms, so it is refused here instead
  // of being read as a file.
  if (std::filesystem::is_directory(path, ec)) {
    return fail(IoError::from_errno(EISDIR));
  }
  std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) {
    return fail(IoError::from_errno(errno != 0 ? errno : EIO));
  }
  return parse_vocabulary(content, path.string());
}

}  // namespace vocantra
