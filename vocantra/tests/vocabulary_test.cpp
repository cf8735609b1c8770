/*
 * Checks how vocabulary text, one token and id per line, becomes a table indexed by id plus an
 * optional blank id. Lines without a usable id are skipped, whereas invalid UTF-8 or an id above
 * the limit refuses the whole input. Most cases call parse_vocabulary on strings; the last test
 * goes through load_vocabulary to cover real files, the log record and a missing file.
 */
#include "vocantra/vocabulary.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "test_models.hpp"
#include "vocantra/log.hpp"

namespace vocantra {
namespace {

// The position in tokens is the id, so the expected list also fixes the table's size: highest id
// plus one, or a single empty text when no line counts.
struct VocabCase {
  const char* name;
  std::string text;
  std::vector<std::string> tokens;
  std::optional<std::int32_t> blank;
};

TEST(Vocabulary, ReadingRules) {
  // Fields are split at single spaces, so in "tok  7" the second field is empty and 7 is never
  // read as the id. Trailing white space goes before the split, which also takes care of the CR in
  // CRLF.
  const VocabCase cases[] = {
      {"word marker becomes a space", "\xE2\x96\x81the 5\n", {"", "", "", "", "", " the"}, std::nullopt},
      {"blank id", "<blk> 3\n", {"", "", "", "<blk>"}, 3},
      {"second field not a number", "a b c\nx 1\n", {"", "x"}, std::nullopt},
      {"two spaces make an empty id field", "tok  7\nx 0\n", {"x"}, std::nullopt},
      {"fields after the id are ignored", "tok 2 extra\n", {"", "", "tok"}, std::nullopt},
      {"trailing white space is removed", "tok 2   \n", {"", "", "tok"}, std::nullopt},
      {"a plus sign is allowed", "tok +2\n", {"", "", "tok"}, std::nullopt},
      {"a lone plus is not a number", "tok +\n", {""}, std::nullopt},
      {"the last line of an id wins", "x 3\ny 3\n", {"", "", "", "y"}, std::nullopt},
      {"gaps hold the empty text", "a 0\nb 5\n", {"a", "", "", "", "", "b"}, std::nullopt},
      {"empty file", "", {""}, std::nullopt},
      {"line ends CRLF", "a 0\r\n<blk> 1\r\n", {"a", "<blk>"}, 1},
      {"last line without a newline", "a 0\nb 1", {"a", "b"}, std::nullopt},
      {"leading space makes an empty token", " 1\n", {"", ""}, std::nullopt},
      {"a later blank replaces an earlier one", "<blk> 1\n<blk> 2\n", {"", "<blk>", "<blk>"}, 2},
      {"one field only", "lonely\n", {""}, std::nullopt},
      {"id too large for 64 bits", "x 18446744073709551616\n", {""}, std::nullopt},
      {"non-ASCII digits are not digits", "x \xD9\xA3\n", {""}, std::nullopt},
      {"unicode white space at the end", "x 1\xE3\x80\x80\n", {"", "x"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = parse_vocabulary(c.text, "test");
    ASSERT_TRUE(v.ok()) << v.error().message;
    EXPECT_EQ(v->tokens, c.tokens);
    EXPECT_EQ(v->blank_id, c.blank);
  }
}

TEST(Vocabulary, RefusesInvalidUtf8AndHugeIds) {
  auto bad_utf8 = parse_vocabulary("a 0\n\xFF\xFE 1\n", "test");
  ASSERT_FALSE(bad_utf8.ok());
  EXPECT_EQ(bad_utf8.error().kind, IoErrorKind::InvalidData);

  // The limit is inclusive, and ids start at 0, hence 1,000,001 entries. Since the highest id sets
  // the table size, the limit also bounds how much memory one line can demand.
  auto at_limit = parse_vocabulary("<blk> 1000000\n", "test");
  ASSERT_TRUE(at_limit.ok());
  EXPECT_EQ(at_limit->tokens.size(), 1'000'001U);

  // This id parses as a number and is refused, unlike the id of 2^64 above, which does not fit 64
  // bits and merely gets its line skipped.
  auto huge = parse_vocabulary("a 0\nb 1000001\n", "test");
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error().kind, IoErrorKind::InvalidData);
  EXPECT_EQ(huge.error().message, "Vocabulary id 1000001 exceeds the limit of 1000000");
}

TEST(Vocabulary, FileReadingAndLogRecord) {
  testing::TempModelDir dir;
  const auto path = dir.path() / "vocab.txt";
  // Binary mode keeps the CRLF bytes as written, and the temporary stream closes the file at the
  // end of this statement, before it is loaded.
  std::ofstream(path, std::ios::binary) << "a 0\r\n<blk> 1\r\n";

  std::vector<std::string> records;
  auto previous = log::set_receiver([&](log::Level level, std::string_view target, std::string_view message) {
    if (target == "vocantra::decode::tokens") {
      records.push_back(std::string(log::level_name(level)) + " " + std::string(message));
    }
  });
  auto v = load_vocabulary(path);
  // The receiver holds a reference to records, so the previous one goes back before the first
  // ASSERT; an early return would otherwise leave a dangling reference installed.
  log::set_receiver(std::move(previous));

  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->tokens, (std::vector<std::string>{"a", "<blk>"}));
  EXPECT_EQ(records, (std::vector<std::string>{"info Loaded 2 vocab tokens from " + path.string()}));

  auto missing = load_vocabulary(dir.path() / "absent.txt");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, IoErrorKind::NotFound);
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace vocantra
