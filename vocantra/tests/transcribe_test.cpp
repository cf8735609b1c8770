/*
 * Runs whole transcriptions on audio scripted so that chosen frames yield chosen tokens, which
 * makes the exact text, times and decoder call counts predictable. Frame lists go through
 * script_audio into transcribe_padded or transcribe_samples, and expect_segments compares what
 * comes out. The tests share the model held by model(), except the engine failure test, which
 * builds its own from a directory with one file swapped.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_models.hpp"
#include "vocantra/transcript.hpp"

namespace vocantra {
namespace {

using testing::Frame;
using testing::token;

// Loaded on the first call and kept for the rest of the process, so later tests pay nothing for
// it. The lambda has to return a SpeechModel, which rules out ASSERT macros; a failed load is
// therefore reported with ADD_FAILURE and then aborts.
const SpeechModel& model() {
  static const SpeechModel loaded = [] {
    auto m = load_speech_model(testing::good_models(), ModelQuantization::Int8);
    if (!m) {
      ADD_FAILURE() << format_engine_error(m.error());
      std::abort();
    }
    return std::move(m.value());
  }();
  return loaded;
}

// 4000 samples are 0.25 s at 16 kHz, the same amount by which the expected times below are
// shifted.
constexpr std::size_t kLeadInSamples = 4000;

// "Hello world." spoken at frames 3, 4, 10, 10 of the padded audio.
std::vector<float> hello_world_audio() {
  std::vector<Frame> frames(12);
  frames[3].codes = {token(1)};             // " Hel" at 0.24 s
  frames[4].codes = {token(2)};             // "lo" at 0.32 s
  frames[10].codes = {token(3), token(4)};  // " world", "." at 0.8 s
  return testing::script_audio(frames, kLeadInSamples);
}

// The segments must be present even when the expected list is empty. A failed ASSERT leaves only
// this helper, not the calling test, but it does keep the loop from indexing past the shorter
// list.
void expect_segments(const std::optional<std::vector<TranscriptSegment>>& actual,
                     const std::vector<TranscriptSegment>& expected) {
  ASSERT_TRUE(actual.has_value());
  ASSERT_EQ(actual->size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ((*actual)[i].text, expected[i].text);
    EXPECT_FLOAT_EQ((*actual)[i].start, expected[i].start);
    EXPECT_FLOAT_EQ((*actual)[i].end, expected[i].end);
  }
}

TEST(TranscribePadded, ShiftsTimesBackByTheLeadIn) {
  const auto audio = hello_world_audio();
  TranscribeOptions options;
  options.language = "de";  // accepted and ignored
  auto result = transcribe_padded(model(), audio, options);
  ASSERT_TRUE(result.ok()) << format_engine_error(result.error());
  EXPECT_EQ(result->text, "Hello world.");
  // 0.24 s in the padded audio starts at 0; 0.8 s starts at 0.55 s.
  expect_segments(result->segments,
                  {{0.0F, 0.07F, " Hel"}, {0.07F, 0.55F, "lo"}, {0.55F, 0.55F, " world"}, {0.55F, 0.6F, "."}});
}

TEST(TranscribePadded, WordAndSentenceGranularity) {
  const auto audio = hello_world_audio();
  // A word runs from its first token's start to its last token's end: "lo" ends where " world"
  // starts, so "Hello" ends at 0.55 s. The last token has no successor and gets 0.05 s, hence 0.6
  // s.
  TranscribeOptions words;
  words.granularity = TimestampGranularity::Word;
  auto by_word = transcribe_padded(model(), audio, words);
  ASSERT_TRUE(by_word.ok());
  expect_segments(by_word->segments, {{0.0F, 0.55F, "Hello"}, {0.55F, 0.6F, "world."}});

  TranscribeOptions sentences;
  sentences.granularity = TimestampGranularity::Sentence;
  auto by_sentence = transcribe_padded(model(), audio, sentences);
  ASSERT_TRUE(by_sentence.ok());
  EXPECT_EQ(by_sentence->text, "Hello world.");
  expect_segments(by_sentence->segments, {{0.0F, 0.6F, "Hello world."}});
}

TEST(TranscribeSamples, NoLeadInAndSilence) {
  auto plain =
      transcribe_samples(model(), testing::script_audio({{}, {}, {{token(5), token(6)}}}), TimestampGranularity::Token);
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->text, "the cat");
  // Both tokens come from frame 2, so both start at 2 * 0.08 = 0.16 s and the first has no length.
  expect_segments(plain->segments, {{0.16F, 0.16F, " the"}, {0.16F, 0.21F, " cat"}});

  for (auto g : {TimestampGranularity::Token, TimestampGranularity::Word, TimestampGranularity::Sentence}) {
    // One second of silence still succeeds, with an empty segment list rather than an absent one.
    auto silent = transcribe_samples(model(), std::vector<float>(16000, 0.0F), g);
    ASSERT_TRUE(silent.ok());
    EXPECT_EQ(silent->text, "");
    expect_segments(silent->segments, {});
  }
}

// The stages' times account for the whole call: every Run call falls in exactly one stage, and
// no stage spends less time than its share inside the runtime. Calls sharing the stats add up.
TEST(TranscribeSamples, StatsSplitTheTimeByStage) {
  // Declared outside the loop because the second call must add to the first: decoder_runs is 5
  // after one call (three blanks, two tokens) and 10 after two.
  PipelineStats stats;
  const auto audio = testing::script_audio({{}, {{token(5), token(6)}}, {}});
  for (int call = 0; call < 2; ++call) {
    auto result = transcribe_samples(model(), audio, TimestampGranularity::Word, &stats);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(stats.decoder_runs, 5U * (call + 1));  // a blank per frame and the two tokens
    // The comparison is exact, so a Run call missing from its stage or counted in two stages would
    // fail here.
    EXPECT_EQ(stats.preprocessing.run + stats.encoder.run + stats.decoding.run, stats.run_time);
    for (const StageTime* stage : {&stats.preprocessing, &stats.encoder, &stats.decoding}) {
      EXPECT_GT(stage->run.count(), 0);
      EXPECT_GE(stage->wall, stage->run);
    }
    EXPECT_GT(stats.assembly.count(), 0);
  }
}

TEST(TranscribePadded, EngineFailuresPassThroughUnchanged) {
  testing::TempModelDir dir;
  // The model still loads with this decoder in place; the missing output only shows once
  // transcription runs it, and even silence gets that far.
  dir.with_good_files().put(testing::part("decoder-no-state2-output.onnx"), "decoder_joint-model.int8.onnx");
  auto broken = load_speech_model(dir.path(), ModelQuantization::Int8);
  ASSERT_TRUE(broken.ok());
  auto result = transcribe_padded(*broken, std::vector<float>(1600, 0.0F), {});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(format_engine_error(result.error()), "inference error: Missing output: output_states_2");
}

TEST(TokenTexts, IdsOutsideTheVocabularyAddNothing) {
  // Only 1 and 2 yield text. The ids between and after them leave no empty entry, so the result
  // can be shorter than the input.
  const std::vector<std::int32_t> ids = {1, 32, -1, 2, 1'000'000};
  EXPECT_EQ(token_texts(model(), ids), (std::vector<std::string>{" Hel", "lo"}));
}

}  // namespace
}  // namespace vocantra
