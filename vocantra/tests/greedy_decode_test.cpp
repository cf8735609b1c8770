/*
 * Tests greedy_decode and argmax_last with no model behind them. A ScriptedJoint stands in for the
 * decoder: it answers with prepared scores and notes the frame, target and states of each call,
 * while run supplies frames whose one value is their own index. The tests then compare the tokens
 * with the recorded calls, which shows what was fed back and how many steps were taken.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "vocantra/pipeline.hpp"

namespace vocantra {
namespace {

constexpr std::int32_t kBlank = 3;
constexpr std::size_t kVocab = 4;

struct Seen {
  float frame;
  std::int32_t target;
  float state_1;
  float state_2;
};

// Scripted joint: answers the given argmax ids in turn and records what it was fed.
// Each answered state is the step's number, so adopted states are visible in later steps.
struct ScriptedJoint {
  std::vector<std::vector<float>> answers;
  std::vector<Seen> seen;

  DecoderStep step() {
    // The callback keeps a pointer to this object, so the joint must stay in place while decoding
    // runs.
    return [this](std::span<const float> frame, std::int32_t target, const DecoderState& s1,
                  const DecoderState& s2) -> Result<DecoderStepResult, SpeechEngineError> {
      // Recorded before the script is checked, so a call past its end counts as seen too, and the
      // size is now this step's number, counted from 1.
      seen.push_back({frame[0], target, s1.data[0], s2.data[0]});
      if (seen.size() > answers.size()) {
        return fail(SpeechEngineError::inference("script exhausted"));
      }
      const auto n = static_cast<float>(seen.size());
      // The second state is the negative of the first, so swapping the two would show.
      return DecoderStepResult{answers[seen.size() - 1], {{1, 1, 1}, {n}}, {{1, 1, 1}, {-n}}};
    };
  }
};

std::vector<float> one_hot(std::size_t k, std::size_t size = kVocab) {
  std::vector<float> s(size, 0.0F);
  s[k] = 1.0F;
  return s;
}

DecoderState zero_state() { return {{1, 1, 1}, {0.0F}}; }

Result<DecodedTokens, SpeechEngineError> run(ScriptedJoint& joint, std::size_t frames, std::uint64_t length) {
  std::vector<float> data(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    data[i] = static_cast<float>(i);
  }
  return greedy_decode(data, frames, 1, length, kBlank, kVocab, zero_state(), zero_state(), joint.step());
}

TEST(GreedyDecode, WorkedExampleFeedsTargetsAndStates) {
  ScriptedJoint joint{{one_hot(kBlank), one_hot(1), one_hot(2), one_hot(kBlank), one_hot(kBlank)}, {}};
  auto d = run(joint, 3, 3);
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d->token_ids, (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(d->frames, (std::vector<std::uint64_t>{1, 1}));
  ASSERT_EQ(joint.seen.size(), 5U);
  // The first target is the blank id, and a blank answer leaves the target alone: after token 2 it
  // stays 2 into frame 2.
  const std::vector<std::int32_t> targets = {kBlank, kBlank, 1, 2, 2};
  const std::vector<float> frames = {0, 1, 1, 1, 2};
  // Steps 2 and 3 emitted, so their states are fed next; the blanks' states are dropped.
  const std::vector<float> states = {0, 0, 2, 3, 3};
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(joint.seen[i].target, targets[i]);
    EXPECT_EQ(joint.seen[i].frame, frames[i]);
    EXPECT_EQ(joint.seen[i].state_1, states[i]);
    EXPECT_EQ(joint.seen[i].state_2, -states[i]);
  }
}

TEST(GreedyDecode, ScoresPastTheVocabularyAreNeverRead) {
  // Nine scores with the largest at index 6; looking at the first four alone gives 1.
  std::vector<float> with_durations = one_hot(1, kVocab + 5);
  with_durations[kVocab + 2] = 50.0F;
  ScriptedJoint joint{{with_durations, one_hot(kBlank), {0.5F, 0.9F}, one_hot(kBlank), {}, {}}, {}};
  auto d = run(joint, 3, 3);
  ASSERT_TRUE(d.ok());
  // Short score lists decode over what is there; an empty one is a blank.
  EXPECT_EQ(d->token_ids, (std::vector<std::int32_t>{1, 1}));
  EXPECT_EQ(d->frames, (std::vector<std::uint64_t>{0, 1}));
  // Two steps each for frames 0 and 1, one for frame 2; the sixth answer is left over.
  EXPECT_EQ(joint.seen.size(), 5U);
}

TEST(GreedyDecode, LengthIsClampedToTheFrames) {
  ScriptedJoint joint{std::vector<std::vector<float>>(2, one_hot(kBlank)), {}};
  // A length of 2^64 - 1 must still stop after two frames, as a third step would exhaust the
  // script.
  auto d = run(joint, 2, ~std::uint64_t{0});
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(joint.seen.size(), 2U);

  ScriptedJoint none{{}, {}};
  ASSERT_TRUE(run(none, 2, 0).ok());
  EXPECT_TRUE(none.seen.empty());
}

TEST(GreedyDecode, AStepFailureEndsTheCall) {
  // The one answer emits a token, so the same frame is asked again and that second call fails; the
  // token already found is not returned.
  ScriptedJoint joint{{one_hot(1)}, {}};
  auto d = run(joint, 1, 1);
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(format_engine_error(d.error()), "inference error: script exhausted");
}

TEST(Argmax, TiesAndNaNGoToTheLaterIndex) {
  struct Case {
    std::vector<float> scores;
    std::size_t expected;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // In {1, NaN, 0.5} NaN displaces 1 and is itself displaced by 0.5, because no comparison with
  // NaN is true; a later score loses only when it is strictly smaller.
  const Case cases[] = {
      {{1.0F, 3.0F, 3.0F, 2.0F}, 2}, {{5.0F}, 0},      {{2.0F, 2.0F, 2.0F}, 2},
      {{1.0F, nan, 0.5F}, 2},        {{9.0F, nan}, 1}, {{-1.0F, -0.5F, -3.0F}, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(argmax_last(c.scores), c.expected) << ::testing::PrintToString(c.scores);
  }
}

}  // namespace
}  // namespace vocantra
