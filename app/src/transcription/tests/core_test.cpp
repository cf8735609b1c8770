/*
 * Checks speech errors, resampling to 16 kHz mono, the conversion and down-mix of captured blocks,
 * the state of models on disk and the reading of model ids. Tables of cases carry the expected
 * values. The resampling and capture tests work on samples held in memory. The ModelStore tests
 * point the data directory at a temporary folder, write tiny files there and ask for the state
 * that follows from them. They do this through environment variables, which belong to the whole
 * process, so they must not run beside other tests in the same process.
 */
#include <samplerate.h>
#include <sodium.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "murtavine/app/transcription/audio.hpp"
#include "murtavine/app/transcription/errors.hpp"
#include "murtavine/app/transcription/models.hpp"
#include "murtavine/app/transcription/resample.hpp"

namespace murtavine::app::transcription {
namespace {

namespace fs = std::filesystem;

TEST(SpeechErrors, EachConstructorKeepsItsCodeAndMessageWithoutStatus) {
  // Each row pairs a constructor, held as a function pointer, with the code it must set. The codes
  // are compared as text, so renaming one breaks this table.
  const struct {
    MurtavineError (*make)(std::string);
    const char* code;
  } cases[] = {{not_loaded_error, "notLoaded"},   {busy_error, "busy"},
               {audio_error, "audioError"},       {model_error, "modelError"},
               {download_error, "downloadError"}, {integrity_error, "integrityError"}};
  for (const auto& c : cases) {
    // The empty message must survive as it is, without a default text in its place. Messages go
    // into the expected JSON unescaped, so a new one must not contain quotes or backslashes.
    for (const std::string message : {"not recording", ""}) {
      const auto e = c.make(message);
      EXPECT_EQ(e.code, c.code);
      EXPECT_EQ(e.message, message);
      // Comparing the dumped text also fixes the key order and requires an absent status to appear
      // as null instead of being left out.
      EXPECT_EQ(to_json(e).dump(),
                R"({"code":")" + std::string(c.code) + R"(","message":")" + message + R"(","status":null})");
    }
  }
}

// ---- resampling ------------------------------------------------------------------------------

std::vector<float> sine(std::size_t n, double rate, double hz = 440.0) {
  // Computed in double and narrowed once per sample, so that long inputs don't collect phase
  // error. The phase starts at zero, hence the first sample is 0, and the peak of 0.5 stays clear
  // of full scale.
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate));
  return out;
}

TEST(Resample, LengthRules) {
  // The expected length is n * 16000 / rate, rounded to nearest. At 48 kHz the ratio is one third:
  // 16,384 samples give 5,461.33 and so 5,461, while 16,385 give 5,461.67 and so 5,462.
  const struct {
    std::size_t n;
    std::uint32_t rate;
    std::size_t expected;
  } cases[] = {
      {0, 44'100, 0},           {441'000, 44'100, 160'000},  // 10 s
      {48'000, 48'000, 16'000},                              // three blocks, the last padded
      {16'384, 48'000, 5'461},                               // one full block, no padding: what the converter yields
      {16'385, 48'000, 5'462},                               // a second block of one real sample
      {1'000, 8'000, 2'000},                                 // upsampling
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + " @ " + std::to_string(c.rate));
    const auto in = sine(c.n, c.rate);
    auto out = resample_to_16k_mono(in, c.rate);
    ASSERT_TRUE(out.ok());
    // The rounded ideal length is an upper bound: padding of the last block must not show up as
    // extra output. The exact count is checked separately, so a wrong row in the table and an
    // overlong result fail in different ways.
    const auto cut = static_cast<std::size_t>(std::llround(static_cast<double>(c.n) * 16000.0 / c.rate));
    EXPECT_LE(out.value().size(), cut);
    EXPECT_EQ(out.value().size(), c.expected);
  }
}

TEST(Resample, SixteenKilohertzIsACopyWithoutCap) {
  // One sample more than 600 s at 16 kHz (600 * 16,000 = 9,600,000). The length limit belongs to
  // the conversion, so an input already at the target rate must come back whole, and without the
  // truncation message on stderr.
  std::vector<float> in(9'600'001);
  // Marks near the start and on the very last sample show a shift or a lost tail, which a buffer
  // of plain zeros would hide.
  in[5] = 0.25F;
  in.back() = -0.5F;
  testing::internal::CaptureStderr();
  auto out = resample_to_16k_mono(in, 16'000);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out.value(), in);
}

TEST(Resample, CapAtSixHundredSeconds) {
  constexpr std::size_t kCap = 28'800'000;  // 600 s at 48 kHz
  EXPECT_EQ(resample_input_cap(48'000), kCap);
  // Exactly at the cap nothing is cut and nothing is logged: 28,800,000 samples at one third give
  // 9,600,000.
  std::vector<float> in(kCap, 0.1F);
  testing::internal::CaptureStderr();
  auto exact = resample_to_16k_mono(in, 48'000);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(exact.ok());
  EXPECT_EQ(exact.value().size(), 9'600'000U);

  // A single sample above the cap is enough to trigger the message. The call still succeeds, with
  // the input cut to the cap, so the output can't grow past 600 s.
  in.push_back(0.1F);
  testing::internal::CaptureStderr();
  auto over = resample_to_16k_mono(in, 48'000);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[speech] resample_to_16k_mono: input length 28800001 exceeds cap 28800000; truncating\n");
  ASSERT_TRUE(over.ok());
  EXPECT_LE(over.value().size(), 9'600'000U);
}

// One buffer kept across recordings: each conversion starts from an empty buffer and gives what
// a fresh conversion gives; a failed one leaves it empty.
TEST(Resample, ReusedBufferMatchesFreshResult) {
  std::vector<float> out;
  // The sizes shrink from row to row, so samples left over from an earlier, longer result would
  // make the comparison fail. The last row takes the 16 kHz copy path.
  for (const auto& [n, rate] : std::vector<std::pair<std::size_t, std::uint32_t>>{
           {100'000, 48'000}, {40'000, 44'100}, {3'000, 8'000}, {500, 16'000}}) {
    SCOPED_TRACE(std::to_string(n) + " @ " + std::to_string(rate));
    const auto in = sine(n, rate);
    ASSERT_TRUE(resample_to_16k_mono_into(in, rate, out).ok());
    auto fresh = resample_to_16k_mono(in, rate);
    ASSERT_TRUE(fresh.ok());
    EXPECT_EQ(out, fresh.value());
  }
  // The buffer still holds the 500 samples of the last row here, so finding it empty proves that
  // the failing call cleared it.
  auto failed = resample_to_16k_mono_into(sine(100, 10), 10, out);
  EXPECT_FALSE(failed.ok());
  EXPECT_TRUE(out.empty());
}

TEST(Resample, ImpossibleRatesFailCleanly) {
  // Zero gives no finite ratio, the largest 32-bit rate gives one near 0.0000037, and 10 Hz asks
  // for 1,600 output samples per input sample. All three must end in an error value.
  for (std::uint32_t rate : {0U, 4'294'967'295U, 10U}) {
    SCOPED_TRACE(rate);
    auto out = resample_to_16k_mono(std::vector<float>(100, 0.5F), rate);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().code, "audioError");
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix
    // and leaves the rest of the message free.
    EXPECT_EQ(out.error().message.rfind("Failed to create resampler: ", 0), 0U) << out.error().message;
    EXPECT_FALSE(out.error().status.has_value());
  }
  // Lengths are worked out in floating point, and casting a NaN, negative or too large double to
  // an unsigned integer is undefined. The helper maps the first two to 0 and the last to the
  // largest size.
  EXPECT_EQ(saturating_length(std::nan("")), 0U);
  EXPECT_EQ(saturating_length(-3.0), 0U);
  EXPECT_EQ(saturating_length(1e30), static_cast<std::size_t>(-1));
}

TEST(Resample, InterpolatesLinearlyBetweenNeighbours) {
  // A ramp stays a ramp: every output sample lies on the line through its two neighbours.
  std::vector<float> ramp(40'000);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 40'000.0F;
  auto out = resample_to_16k_mono(ramp, 44'100);
  ASSERT_TRUE(out.ok());
  for (std::size_t k = 0; k + 1 < out.value().size(); ++k) {
    // Output k sits at input position k * 2.75625. For k = 5,944 that is 16,383.15, between the
    // last sample of the first block and the first of the second, so a block that forgot its
    // predecessor would fail there.
    const double pos = static_cast<double>(k) * (44'100.0 / 16'000.0);
    ASSERT_NEAR(out.value()[k], pos / 40'000.0, 1e-5) << k;  // also across the 16,384 boundary
  }
}

// The same input through libsamplerate's linear converter gives the same samples once its
// one-input-sample start-up delay is matched (its first output repeats the first input).
TEST(Resample, MatchesLibsamplerateLinear) {
  for (std::uint32_t rate : {44'100U, 48'000U, 22'050U, 8'000U}) {
    SCOPED_TRACE(rate);
    // Three seconds is more than one block of 16,384 samples even at 8 kHz (24,000), so the
    // comparison covers the joins between blocks at each of these rates.
    const auto in = sine(std::size_t{rate} * 3, rate, 300.0);
    std::vector<float> delayed{in.front()};
    delayed.insert(delayed.end(), in.begin(), in.end());
    auto ours = resample_to_16k_mono(delayed, rate);
    ASSERT_TRUE(ours.ok());
    // The 64 spare frames leave room for rounding in the library's output count. The vector is cut
    // to the frames really generated before it is compared.
    std::vector<float> theirs(static_cast<std::size_t>(static_cast<double>(in.size()) * 16000.0 / rate) + 64);
    SRC_DATA d{};
    d.data_in = in.data();
    d.input_frames = static_cast<long>(in.size());
    d.data_out = theirs.data();
    d.output_frames = static_cast<long>(theirs.size());
    d.src_ratio = 16000.0 / rate;
    d.end_of_input = 1;
    ASSERT_EQ(src_simple(&d, SRC_LINEAR, 1), 0);
    theirs.resize(static_cast<std::size_t>(d.output_frames_gen));
    double worst = 0;
    for (std::size_t k = 0; k < ours.value().size() && k < theirs.size(); ++k) {
      worst = std::max(worst, std::abs(double(ours.value()[k]) - theirs[k]));
    }
    EXPECT_LT(worst, 1e-5);
    // The lengths may differ slightly, because our input is one sample longer and the two
    // converters end differently. The samples are therefore compared only over the common part.
    EXPECT_NEAR(static_cast<double>(ours.value().size()), static_cast<double>(theirs.size()), 2.0);
  }
}

// ---- block conversion and down-mix ----------------------------------------------------------

TEST(Capture, ConvertsIntegerFormatsToFloat) {
  SampleBuffer buf;
  // Unsigned samples are centred on 32,768 and then divided by 32,768: 32768 becomes 0, 0 becomes
  // -1 and 65535 becomes 32767/32768. Signed ones need only the division. Every call appends, so
  // the one expected vector also checks the order.
  const std::uint16_t u[] = {32768, 0, 65535};
  convert_input_block(SampleFormat::U16, u, 3, 1, buf);
  const std::int16_t s[] = {-32768, 32767, 0};
  convert_input_block(SampleFormat::I16, s, 3, 1, buf);
  const float f[] = {0.25F};
  convert_input_block(SampleFormat::F32, f, 1, 1, buf);
  EXPECT_EQ(buf.samples,
            (std::vector<float>{0.0F, -1.0F, 32767.0F / 32768.0F, -1.0F, 32767.0F / 32768.0F, 0.0F, 0.25F}));
}

TEST(Capture, DownmixAveragesWholeFramesAndDropsTheRest) {
  SampleBuffer buf;
  const float stereo[] = {0.5F, 0.25F, -1.0F, 1.0F, 0.75F};  // 2 frames and a left-over
  downmix_to_mono(stereo, 2, buf);
  // The frames average to (0.5 + 0.25) / 2 = 0.375 and (-1 + 1) / 2 = 0. The fifth sample has no
  // partner and is not carried into the next call.
  EXPECT_EQ(buf.samples, (std::vector<float>{0.375F, 0.0F}));
  downmix_to_mono(stereo, 0, buf);  // no channels: nothing
  EXPECT_EQ(buf.samples.size(), 2U);
  buf.poisoned = true;  // a poisoned buffer drops the block
  downmix_to_mono(stereo, 1, buf);
  EXPECT_EQ(buf.samples.size(), 2U);
}

TEST(Capture, BufferStopsAtItsCap) {
  SampleBuffer buf(5);
  const float block[] = {1, 2, 3, 4};
  downmix_to_mono(block, 1, buf);
  // The second block doesn't fit as a whole. Its first sample fills the fifth place and the other
  // three are dropped, so a block can be taken in part.
  downmix_to_mono(block, 1, buf);
  EXPECT_EQ(buf.samples, (std::vector<float>{1, 2, 3, 4, 1}));
}

// ---- catalogue and storage -------------------------------------------------------------------

class ModelStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel runs of the test program apart. Clearing the folder first
    // removes what an aborted run with the same id may have left.
    root_ = fs::temp_directory_path() / ("speech-models-test-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(root_); }
  // Spells out the on-disk layout independently of the code under test, so a change of folder
  // names there makes these tests fail.
  fs::path model_folder(ModelId id) { return root_ / "com.murtavine.test" / "speech-models" / model_id_text(id); }
  void write(ModelId id, const std::string& name, const std::string& content) {
    fs::create_directories(model_folder(id));
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // the test asks for the state.
    std::ofstream(model_folder(id) / name, std::ios::binary) << content;
  }
  // Constructed before SetUp runs, so the tests depend on the data directory being looked up from
  // the environment at each call and not when this object is made.
  shell::Paths paths_{"com.murtavine.test"};
  fs::path root_;
};

TEST_F(ModelStore, FreshInstallListsBothModelsNotDownloaded) {
  const auto json = write_model_infos(list_model_infos(paths_));
  EXPECT_EQ(json.dump(), R"([{"id":"parakeet-tdt-0.6b-v2","label":"Parakeet TDT v2","sublabel":"Best for English",)"
                         R"("state":"not-downloaded","progress":null,"totalBytes":660000000},)"
                         R"({"id":"parakeet-tdt-0.6b-v3","label":"Parakeet TDT v3","sublabel":"Best for multilingual",)"
                         R"("state":"not-downloaded","progress":null,"totalBytes":660000000}])");
}

TEST_F(ModelStore, StateFollowsTheFilesOnDisk) {
  const auto v2 = ModelId::ParakeetTdtV2;
  // A complete set of files under their temporary names must not count as a model. Later, one
  // missing file is enough to lose the ready state, and the other model's state is untouched
  // throughout.
  for (const auto& f : model_spec(v2).files) write(v2, std::string(f.name) + ".partial", "x");
  EXPECT_EQ(model_status(paths_, v2).state, "not-downloaded");
  for (const auto& f : model_spec(v2).files) write(v2, std::string(f.name), "");  // empty files count
  EXPECT_EQ(model_status(paths_, v2).state, "ready");
  fs::remove(model_folder(v2) / "vocab.txt");
  EXPECT_EQ(model_status(paths_, v2).state, "not-downloaded");
  EXPECT_EQ(model_status(paths_, ModelId::ParakeetTdtV3).state, "not-downloaded");
}

TEST_F(ModelStore, DigestsDecideCorruption) {
  const auto v3 = ModelId::ParakeetTdtV3;
  write(v3, "a.bin", "hello");
  const std::string good = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
  std::string upper = good;
  // The same digest in capitals must count as a mismatch: digests are compared as lower-case text.
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  for (const auto& [digest, state] :
       {std::pair{good, "ready"}, {upper, "corrupt"}, {std::string(64, '0'), "corrupt"}}) {
    const ModelFileSpec files[] = {{"a.bin", digest, 5}};
    const ModelSpec spec{"L", "S", "repo", files, 5, v3};
    EXPECT_EQ(model_status(paths_, spec).state, state) << digest;
  }
}

TEST_F(ModelStore, DeleteRemovesTheFolderAndToleratesAbsence) {
  const auto v2 = ModelId::ParakeetTdtV2;
  // Nothing has been written yet, so this deletes a folder that does not exist, which counts as
  // success.
  EXPECT_TRUE(delete_model_dir(paths_, v2).ok());
  for (const auto& f : model_spec(v2).files) write(v2, std::string(f.name), "data");
  EXPECT_EQ(model_status(paths_, v2).state, "ready");
  EXPECT_TRUE(delete_model_dir(paths_, v2).ok());
  EXPECT_FALSE(fs::exists(model_folder(v2)));
  EXPECT_EQ(model_status(paths_, v2).state, "not-downloaded");
}

TEST_F(ModelStore, UnresolvableDataDirectory) {
  ::unsetenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // Copied before the variable is removed, since the pointer from getenv need not stay valid after
  // that.
  const std::string saved = home ? home : "";
  ::unsetenv("HOME");
  // Listing has no way to report an error and falls back to not-downloaded, while deleting must
  // say why it could not act.
  EXPECT_EQ(list_model_infos(paths_).at(1).state, "not-downloaded");
  auto removed = delete_model_dir(paths_, ModelId::ParakeetTdtV2);
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error().code, "modelError");
  EXPECT_EQ(removed.error().message.rfind("Could not resolve app data dir: ", 0), 0U);
  if (!saved.empty()) ::setenv("HOME", saved.c_str(), 1);
}

TEST(ModelIdReader, AcceptsTheTwoIdentifiersInBothForms) {
  // A row with an id must be read successfully, and a row without one must fail with exactly the
  // given text. Ids are matched without trimming or case folding, and the map form takes one key
  // whose value is null.
  const struct {
    const char* json;
    std::optional<ModelId> id;
    const char* error;
  } cases[] = {
      {R"("parakeet-tdt-0.6b-v2")", ModelId::ParakeetTdtV2, nullptr},
      {R"("parakeet-tdt-0.6b-v3")", ModelId::ParakeetTdtV3, nullptr},
      {R"({"parakeet-tdt-0.6b-v3":null})", ModelId::ParakeetTdtV3, nullptr},
      {R"("Parakeet-TDT-0.6b-v2")", std::nullopt,
       "unknown variant `Parakeet-TDT-0.6b-v2`, expected `parakeet-tdt-0.6b-v2` or `parakeet-tdt-0.6b-v3`"},
      {R"(" parakeet-tdt-0.6b-v2")", std::nullopt,
       "unknown variant ` parakeet-tdt-0.6b-v2`, expected `parakeet-tdt-0.6b-v2` or `parakeet-tdt-0.6b-v3`"},
      {"3", std::nullopt, "invalid type: integer `3`, expected string or map"},
      {"null", std::nullopt, "invalid type: null, expected string or map"},
      {R"({"parakeet-tdt-0.6b-v2":1})", std::nullopt, "invalid type: integer `1`, expected unit variant"},
      {R"({})", std::nullopt, "invalid value: map, expected map with a single key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto r = read_model_id(nlohmann::json::parse(c.json));
    if (c.id) {
      ASSERT_TRUE(r.ok());
      EXPECT_EQ(r.value(), *c.id);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message, c.error);
    }
  }
}

}  // namespace
}  // namespace murtavine::app::transcription
