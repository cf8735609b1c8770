/*
 * Checks the text and timing rules on hand-written tokens, without loading a model. Tokens and
 * their start times become timed tokens, which are grouped into words or sentences, while
 * assemble_text separately joins token texts into the transcript. Expected times follow one rule
 * throughout: a token ends where the next one starts, and the last one lasts 0.05 s.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vocantra/transcript.hpp"

namespace vocantra {
namespace {

TEST(AssembleText, CleansWhiteSpaceAroundWords) {
  struct Case {
    std::vector<std::string> texts;
    std::string expected;
  };
  // The rules apply to the joined text, so a token's white space is judged by what follows it in
  // the next token. One white space character is dropped at the very start, and later ones are
  // dropped unless a word character follows; a kept one becomes a plain space, as the tab in the
  // fourth case from the top of the non-empty ones shows.
  const Case cases[] = {
      {{}, ""},
      {{" Hello", " world", "."}, "Hello world."},
      {{" Hello", " ,"}, "Hello,"},
      {{" Hello "}, "Hello"},
      {{" a", "\tb"}, "a b"},
      {{" a", "  b"}, "a b"},
      {{"  Hello"}, " Hello"},                               // only the first character matches the start
      {{" a", " ", " b"}, "a b"},                            // white space before white space goes
      {{"a", " \xC3\xA9t\xC3\xA9"}, "a \xC3\xA9t\xC3\xA9"},  // letters beyond ASCII are word characters
      {{"a", "\xE3\x80\x80", "b"}, "a b"},                   // ideographic space is white space
      {{"a", " \xE2\x80\x8D"}, "a \xE2\x80\x8D"},            // a join control is a word character
      {{"a", " _x"}, "a _x"},                                // connector punctuation too
      {{"a", " 9"}, "a 9"},
      {{"a", " \xE2\x82\xAC"}, "a\xE2\x82\xAC"},  // a currency sign is not
      {{"\xC2\xA0"}, ""},                         // no-break space alone at the start
      {{"x", "\xFF", " y"}, "x\xFF y"},           // stray bytes are copied and count as non-word
  };
  for (const auto& c : cases) {
    EXPECT_EQ(assemble_text(c.texts), c.expected) << ::testing::PrintToString(c.texts);
  }
}

// Starts are multiples of the 0.08 s frame: 0, 1, 5 and 6. The text is built from the same tokens,
// so the two cannot disagree.
DecodedTranscript hello_world() {
  DecodedTranscript t;
  t.tokens = {" Hel", "lo", " world", "."};
  t.timestamps = {0.0F, 0.08F, 0.4F, 0.48F};
  t.text = assemble_text(t.tokens);
  return t;
}

void expect_segments(const std::vector<TranscriptSegment>& actual, const std::vector<TranscriptSegment>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(actual[i].text, expected[i].text);
    EXPECT_FLOAT_EQ(actual[i].start, expected[i].start);
    EXPECT_FLOAT_EQ(actual[i].end, expected[i].end);
  }
}

TEST(BuildSegments, EachGranularity) {
  const auto t = hello_world();
  // Token segments keep their leading space, while word and sentence texts lose it. The final end
  // is 0.48 + 0.05 = 0.53 s at each granularity.
  expect_segments(build_segments(t, TimestampGranularity::Token),
                  {{0.0F, 0.08F, " Hel"}, {0.08F, 0.4F, "lo"}, {0.4F, 0.48F, " world"}, {0.48F, 0.53F, "."}});
  expect_segments(build_segments(t, TimestampGranularity::Word), {{0.0F, 0.4F, "Hello"}, {0.4F, 0.53F, "world."}});
  expect_segments(build_segments(t, TimestampGranularity::Sentence), {{0.0F, 0.53F, "Hello world."}});
}

TEST(BuildSegments, NoTokensGiveNoSegments) {
  const DecodedTranscript empty;
  for (auto g : {TimestampGranularity::Token, TimestampGranularity::Word, TimestampGranularity::Sentence}) {
    EXPECT_TRUE(build_segments(empty, g).empty());
  }
}

TEST(GroupWords, BlankTokensAreSkippedAndDoNotSplitWords) {
  // "s" has no leading space, so it joins " cat" across the blank, and the blank is not among the
  // word's two tokens. "cats" ends at 0.3 s, where the marked token starts and opens a new word.
  const auto words = group_words(timed_tokens(std::vector<std::string>{" cat", " ", "s", "\xE2\x96\x81sat"},
                                              std::vector<float>{0.0F, 0.1F, 0.2F, 0.3F}));
  ASSERT_EQ(words.size(), 2U);
  EXPECT_EQ(words[0].text, "cats");
  EXPECT_EQ(words[0].tokens.size(), 2U);
  EXPECT_FLOAT_EQ(words[0].end, 0.3F);
  EXPECT_EQ(words[1].text, "sat");  // one leading word marker is removed
}

TEST(GroupSentences, AnyDotQuestionOrBangEndsASentence) {
  DecodedTranscript t;
  // The dot need not come last: ".5" closes the first sentence at 0.4 s, where " now" starts. The
  // trailing " yes" has no end mark but still becomes a sentence, ending at 0.7 + 0.05 s.
  t.tokens = {" It", " is", " 3", ".5", " now", " ok", "?", " yes"};
  t.timestamps = {0.0F, 0.1F, 0.2F, 0.3F, 0.4F, 0.5F, 0.6F, 0.7F};
  expect_segments(build_segments(t, TimestampGranularity::Sentence),
                  {{0.0F, 0.4F, "It is 3.5"}, {0.4F, 0.7F, "now ok?"}, {0.7F, 0.75F, "yes"}});
}

TEST(TimedTokens, StopAtTheShorterListAndMarkBlanks) {
  // "b" has no time and is dropped, which makes the ideographic space the last token, so it ends
  // at 2.0 + 0.05 s. Though blank, it still sets the end of "a".
  const auto timed = timed_tokens(std::vector<std::string>{"a", "\xE3\x80\x80", "b"}, std::vector<float>{1.0F, 2.0F});
  ASSERT_EQ(timed.size(), 2U);
  EXPECT_FLOAT_EQ(timed[0].end, 2.0F);
  EXPECT_FALSE(timed[0].blank);
  EXPECT_FLOAT_EQ(timed[1].end, 2.05F);
  EXPECT_TRUE(timed[1].blank);
}

TEST(Frames, ToSecondsAndLeadIn) {
  const std::vector<std::uint64_t> frames = {0, 2, 10};
  const auto seconds = frames_to_seconds(frames);
  ASSERT_EQ(seconds.size(), 3U);
  // Exact equality holds only if the product is computed in single precision, as it is here.
  EXPECT_EQ(seconds[1], 2.0F * 0.08F);
  EXPECT_EQ(seconds[2], 10.0F * 0.08F);

  const std::vector<float> samples = {1.0F, 2.0F};
  // 250 ms at 16 samples per ms put 4000 zeros in front, so index 3999 is the last zero and 4000
  // the first real sample.
  const auto padded = pad_leading_silence(samples, 250);
  ASSERT_EQ(padded.size(), 4002U);
  EXPECT_EQ(padded[3999], 0.0F);
  EXPECT_EQ(padded[4000], 1.0F);
}

}  // namespace
}  // namespace vocantra
