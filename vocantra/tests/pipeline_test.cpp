/*
 * Runs the full transducer pipeline on test models whose decoder follows codes hidden in the
 * audio. script_audio writes the codes for each frame, decode sends the samples through as a batch
 * of one, and the tests compare the token ids, their frames and the number of decoder runs. Tests
 * that need an altered model build a temporary folder for it; the others share one good model,
 * loaded on first use.
 */
#include "vocantra/pipeline.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_models.hpp"
#include "vocantra/model.hpp"

namespace vocantra {
namespace {

using testing::Frame;
using testing::kBlankCode;
using testing::kCountCode;
using testing::kEchoCode;
using testing::token;

const SpeechModel& good_model() {
  // Initialised once per process, by the first test that asks for it.
  static const SpeechModel model = [] {
    auto loaded = load_speech_model(testing::good_models(), ModelQuantization::Int8);
    if (!loaded) {
      ADD_FAILURE() << format_engine_error(loaded.error());
      // There is no model to return a reference to, so the process ends here, after the reason has
      // been reported.
      std::abort();
    }
    // The value is part of a local object, not the local itself, so it would be copied without the
    // explicit move.
    return std::move(loaded.value());
  }();
  return model;
}

struct Decoded {
  std::vector<std::int32_t> ids;
  std::vector<std::uint64_t> frames;
  std::uint64_t runs = 0;
};

// Reports a pipeline error as a test failure and returns an empty result, so the caller's own
// checks still run.
Decoded decode(const SpeechModel& model, const std::vector<float>& samples) {
  WaveformBatch batch{samples, 1, samples.size()};
  const std::vector<std::int64_t> lengths = {static_cast<std::int64_t>(samples.size())};
  PipelineStats stats;
  auto result = run_transducer_pipeline(model, batch, lengths, &stats);
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : format_engine_error(result.error()));
  if (!result.ok()) {
    return {};
  }
  EXPECT_EQ(result->size(), 1U);
  return Decoded{result->front().token_ids, result->front().frames, stats.decoder_runs};
}

std::vector<float> repeated(float code, std::size_t n) { return std::vector<float>(n, code); }

TEST(Pipeline, WorkedExampleEmitsTwoTokensAtOneFrame) {
  // argmax sequence blank, 7, 12, blank, blank over three frames
  const auto d = decode(good_model(), testing::script_audio({{}, {{token(7), token(12)}}, {}}));
  EXPECT_EQ(d.ids, (std::vector<std::int32_t>{7, 12}));
  EXPECT_EQ(d.frames, (std::vector<std::uint64_t>{1, 1}));
  // One run for frame 0, three for frame 1, where a blank has to follow 7 and 12 before decoding
  // moves on, and one for frame 2.
  EXPECT_EQ(d.runs, 5U);
}

TEST(Pipeline, FramesPastTheFirstTilesKeepTheirValues) {
  // 70 frames cross the frame layout's tiles of 32 in time: tokens at 0, 31, 32 and 69 still come
  // out at their own frames.
  std::vector<Frame> script(70);
  script[0].codes = {token(5)};
  script[31].codes = {token(6)};
  script[32].codes = {token(7)};
  script[69].codes = {token(8)};
  const auto d = decode(good_model(), testing::script_audio(script));
  EXPECT_EQ(d.ids, (std::vector<std::int32_t>{5, 6, 7, 8}));
  EXPECT_EQ(d.frames, (std::vector<std::uint64_t>{0, 31, 32, 69}));
}

TEST(Pipeline, FeedsThePreviousTokenAsTarget) {
  // Echo codes emit target + 1: the target after a blank is still the last token.
  const auto d = decode(good_model(), testing::script_audio({{{token(7), kEchoCode}}, {}, {{kEchoCode}}}));
  // The echo in frame 0 sees target 7 and gives 8; the one in frame 2 still sees 8, across two
  // blanks, and gives 9.
  EXPECT_EQ(d.ids, (std::vector<std::int32_t>{7, 8, 9}));
  EXPECT_EQ(d.frames, (std::vector<std::uint64_t>{0, 0, 2}));
}

TEST(Pipeline, AtMostTenTokensPerFrame) {
  // 13 codes fill all channels after the identity one, so no blank can end the frame before the
  // limit of ten does.
  const auto same = Frame{repeated(token(5), 13)};
  const auto d = decode(good_model(), testing::script_audio({same, same}));
  ASSERT_EQ(d.ids.size(), 20U);
  EXPECT_EQ(d.ids, std::vector<std::int32_t>(20, 5));
  EXPECT_EQ(d.frames, (std::vector<std::uint64_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
  // Ten runs per frame: after the tenth token decoding goes to the next frame without asking for a
  // blank.
  EXPECT_EQ(d.runs, 20U);
}

TEST(Pipeline, TiesGoToTheHigherIdAndDurationScoresAreIgnored) {
  // The test joint puts its largest scores in the duration slots past the vocabulary; a decoder
  // that read them would emit ids >= 32.
  const auto d = decode(good_model(), testing::script_audio({{{token(2.5F)}}, {{token(30)}}}));
  EXPECT_EQ(d.ids, (std::vector<std::int32_t>{3, 30}));
}

TEST(Pipeline, StatesChangeOnlyWhenATokenIsEmitted) {
  // State 2 counts the steps whose states were adopted; two blanks precede the count code.
  const auto d = decode(good_model(), testing::script_audio({{{token(1)}}, {}, {{kCountCode}}}));
  // The second 1 is the count itself: one token had been emitted. Had the two blanks' states been
  // adopted as well, it would be 3.
  EXPECT_EQ(d.ids, (std::vector<std::int32_t>{1, 1}));
  EXPECT_EQ(d.runs, 5U);
}

TEST(Pipeline, SilenceRunsOnceAndEmitsNothing) {
  const auto d = decode(good_model(), testing::script_audio({{}, {}, {}, {}}));
  EXPECT_TRUE(d.ids.empty());
  EXPECT_TRUE(d.frames.empty());
  // One run per frame, as the first blank already ends it.
  EXPECT_EQ(d.runs, 4U);
}

TEST(Pipeline, NoSamplesRunsNoDecoderStep) {
  // The empty vector becomes one row of length 0, which must succeed and still return one result.
  const auto d = decode(good_model(), {});
  EXPECT_TRUE(d.ids.empty());
  EXPECT_EQ(d.runs, 0U);
}

TEST(Pipeline, DecodesEachRowOfABatchUpToItsLength) {
  const auto row0 = testing::script_audio({{{token(1)}}, {{token(2)}}});
  const auto row1 = testing::script_audio({{{token(3)}}, {{token(4)}}});
  std::vector<float> rows = row0;
  rows.insert(rows.end(), row1.begin(), row1.end());
  // The rows lie one after the other in a single buffer, so both must have the same number of
  // samples.
  const WaveformBatch batch{rows, 2, row0.size()};
  // The second row counts for one hop only, which is its first frame, so its token 4 must not
  // appear.
  const std::vector<std::int64_t> lengths = {static_cast<std::int64_t>(row0.size()),
                                             static_cast<std::int64_t>(testing::kHop)};
  auto result = run_transducer_pipeline(good_model(), batch, lengths);
  ASSERT_TRUE(result.ok()) << format_engine_error(result.error());
  ASSERT_EQ(result->size(), 2U);
  EXPECT_EQ((*result)[0].token_ids, (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ((*result)[1].token_ids, (std::vector<std::int32_t>{3}));
}

TEST(Pipeline, EncodedLengthsPastTheFramesStopAtTheLastFrame) {
  for (const char* encoder : {"encoder-long-lengths.onnx", "encoder-negative-lengths.onnx"}) {
    SCOPED_TRACE(encoder);
    testing::TempModelDir dir;
    dir.with_good_files().put(testing::part(encoder), "encoder-model.int8.onnx");
    auto model = load_speech_model(dir.path(), ModelQuantization::Int8);
    ASSERT_TRUE(model.ok()) << format_engine_error(model.error());
    const auto d = decode(*model, testing::script_audio({{{token(1)}}, {}, {{token(2)}}}));
    // Both encoders must give the result of correct lengths: a negative length does not mean an
    // empty row but runs to the last frame, like one that is too long.
    EXPECT_EQ(d.ids, (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(d.frames, (std::vector<std::uint64_t>{0, 2}));
    EXPECT_EQ(d.runs, 5U);
  }
}

TEST(Pipeline, BrokenModelsFailWithTheirText) {
  struct Case {
    const char* file;
    const char* as;
    const char* display;
    // Tells how far the pipeline got: 0 when it fails before any decoder run, 1 when the decoder
    // ran and its outputs were then refused.
    std::uint64_t runs;
  };
  // The initial states take their sizes from dimensions 0 and 2 of the declared input, so a rank
  // of 2 or a symbolic size such as S is refused before the first run.
  const Case cases[] = {
      {"decoder-no-state2-input.onnx", "decoder_joint-model.int8.onnx",
       "inference error: Missing input: input_states_2", 0},
      {"decoder-no-state2-output.onnx", "decoder_joint-model.int8.onnx",
       "inference error: Missing output: output_states_2", 1},
      {"decoder-rank2-state1-input.onnx", "decoder_joint-model.int8.onnx",
       "inference error: Input input_states_1 must have at least 3 dimensions, found 2", 0},
      {"decoder-symbolic-state1-input.onnx", "decoder_joint-model.int8.onnx",
       "inference error: Input input_states_1 must have fixed sizes in dimensions 0 and 2, found "
       "tensor<float32>[S,1,3]",
       0},
      {"decoder-double-outputs.onnx", "decoder_joint-model.int8.onnx",
       "inference error: Output outputs must be a CPU tensor of float32, found a tensor of "
       "float64",
       1},
      {"decoder-rank2-state1-output.onnx", "decoder_joint-model.int8.onnx",
       "inference error: Output output_states_1 must have 3 dimensions, found shape [2, 3]", 1},
      {"encoder-int32-lengths.onnx", "encoder-model.int8.onnx",
       "inference error: Output encoded_lengths must be a CPU tensor of int64, found a tensor of "
       "int32",
       0},
      {"encoder-no-outputs.onnx", "encoder-model.int8.onnx", "inference error: Missing output: outputs", 0},
      {"encoder-flat-outputs.onnx", "encoder-model.int8.onnx",
       "inference error: Encoder output outputs must have 3 dimensions, found shape [14]", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    testing::TempModelDir dir;
    dir.with_good_files().put(testing::part(c.file), c.as);
    auto model = load_speech_model(dir.path(), ModelQuantization::Int8);
    // Loading succeeds for every one of these files; the faults come to light only when the
    // pipeline runs.
    ASSERT_TRUE(model.ok()) << format_engine_error(model.error());
    // One silent frame: a failing step fails even where its token would be a blank.
    const auto samples = testing::script_audio({{}});
    WaveformBatch batch{samples, 1, samples.size()};
    const std::vector<std::int64_t> lengths = {static_cast<std::int64_t>(samples.size())};
    PipelineStats stats;
    auto result = run_transducer_pipeline(*model, batch, lengths, &stats);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(format_engine_error(result.error()), c.display);
    // The statistics are filled in even though the call returns an error.
    EXPECT_EQ(stats.decoder_runs, c.runs);
  }
}

}  // namespace
}  // namespace vocantra
