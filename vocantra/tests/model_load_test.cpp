/*
 * Loads speech models from folders of model files and checks the loaded fields, the log records,
 * the error texts and the number of live sessions. A LogCapture has to exist before the load it
 * observes, since it sees only records made during its lifetime. The failure tests start from a
 * folder of good files and remove or replace one, so that each failure has a single cause. The
 * concurrency test additionally needs a process in which no environment has been made yet.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "test_models.hpp"
#include "vocantra/log.hpp"
#include "vocantra/model.hpp"

namespace vocantra {
namespace {

struct Record {
  log::Level level;
  std::string target;
  std::string message;
};

// Collects the engine's log records while alive.
class LogCapture {
 public:
  // The receiver points at this object and the one it replaces is kept, so nested captures must
  // end in reverse order of their creation.
  LogCapture() {
    previous_ = log::set_receiver([this](log::Level level, std::string_view target, std::string_view message) {
      std::lock_guard lock(mutex_);
      // The views are copied into strings because the records are read after the logging call has
      // returned.
      records_.push_back({level, std::string(target), std::string(message)});
    });
  }
  // Puts the former receiver back, as the installed one would otherwise go on pointing at a
  // destroyed object.
  ~LogCapture() { log::set_receiver(std::move(previous_)); }

  // Returns copies in order of arrival, matching target and level exactly. The lock lets records
  // arrive from other threads meanwhile.
  std::vector<std::string> messages(std::string_view target, log::Level level) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& r : records_) {
      if (r.target == target && r.level == level) {
        out.push_back(r.message);
      }
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Record> records_;
  log::Receiver previous_;
};

constexpr std::string_view kSession = "vocantra::onnx::session";

TEST(LoadSpeechModel, LoadsTheQuantisedFilesAndLogsEachStep) {
  LogCapture capture;
  const auto dir = testing::good_models();
  auto model = load_speech_model(dir, ModelQuantization::Int8);
  ASSERT_TRUE(model.ok()) << format_engine_error(model.error());
  EXPECT_EQ(model->vocab_size, testing::kVocabSize);
  EXPECT_EQ(model->vocab.size(), testing::kVocabSize);
  EXPECT_EQ(model->blank_idx, testing::kBlank);
  EXPECT_EQ(model->vocab[1], " Hel");

  // Taking the front also checks the order: the encoder's record must be the first one at this
  // level from the session target.
  EXPECT_EQ(capture.messages(kSession, log::Level::Info).front(),
            "Loading int8 model: " + (dir / "encoder-model.int8.onnx").string());
  EXPECT_EQ(capture.messages("vocantra::onnx::parakeet", log::Level::Info),
            (std::vector<std::string>{"Loaded vocabulary with 32 tokens, blank_idx=31"}));
  EXPECT_EQ(capture.messages("vocantra::decode::tokens", log::Level::Info),
            (std::vector<std::string>{"Loaded 32 vocab tokens from " + (dir / "vocab.txt").string()}));

  // One record per port, in the order the runtime reports them.
  std::vector<std::string> decoder_inputs;
  // Despite the name of the vector, this keeps the inputs of every session that was logged: the
  // second search below looks for waveforms, whose [B,N] shape is that of the preprocessor's first
  // input.
  for (const auto& m : capture.messages(kSession, log::Level::Info)) {
    if (m.starts_with("Model input: name=") && m.find("tensor<") != std::string::npos) {
      decoder_inputs.push_back(m);
    }
  }
  EXPECT_NE(std::find(decoder_inputs.begin(), decoder_inputs.end(),
                      "Model input: name=input_states_1, type=tensor<float32>[2,1,3]"),
            decoder_inputs.end());
  EXPECT_NE(
      std::find(decoder_inputs.begin(), decoder_inputs.end(), "Model input: name=waveforms, type=tensor<float32>[B,N]"),
      decoder_inputs.end());

  const auto& inputs = model->decoder_joint.inputs();
  ASSERT_EQ(inputs.size(), 5U);
  EXPECT_EQ(inputs[3].name, "input_states_1");
  EXPECT_EQ(inputs[3].dims, (std::vector<std::int64_t>{2, 1, 3}));
  EXPECT_EQ(inputs[1].element_type, ElementType::Int32);
  const auto& pre = model->preprocessor.inputs();
  ASSERT_EQ(pre.size(), 2U);
  // A symbolic size is -1 in dims and has its name at the same index in symbolic_dims, which is
  // where the [B,N] of the log record comes from.
  EXPECT_EQ(pre[0].dims, (std::vector<std::int64_t>{-1, -1}));
  EXPECT_EQ(pre[0].symbolic_dims, (std::vector<std::string>{"B", "N"}));
}

TEST(LoadSpeechModel, RuntimeMessagesReachTheLog) {
  LogCapture capture;
  auto session = create_onnx_session(testing::good_models() / "nemo128.onnx");
  ASSERT_TRUE(session.ok()) << session.error().message;
  // The environment logs at verbose level; session creation always says something.
  EXPECT_FALSE(capture.messages("onnxruntime", log::Level::Trace).empty());
}

TEST(LoadSpeechModel, FallsBackToThePlainFiles) {
  testing::TempModelDir dir;
  // The good files must be copied first, because that copy does not overwrite and would throw on a
  // name already present. The same encoder is then kept under its plain name only, so the load can
  // still succeed.
  dir.with_good_files()
      .put(testing::good_models() / "encoder-model.int8.onnx", "encoder-model.onnx")
      .remove("encoder-model.int8.onnx");
  LogCapture capture;
  auto model = load_speech_model(dir.path(), ModelQuantization::Int8);
  ASSERT_TRUE(model.ok()) << format_engine_error(model.error());
  const auto quantized = (dir.path() / "encoder-model.int8.onnx").string();
  // Comparing the whole list also shows that no other model file caused a warning.
  EXPECT_EQ(
      capture.messages(kSession, log::Level::Warn),
      (std::vector<std::string>{"int8 model not found at " + quantized + ", falling back to encoder-model.onnx"}));
}

TEST(LoadSpeechModel, MissingFilesFailWithTheirPath) {
  testing::TempModelDir dir;
  dir.with_good_files().remove("encoder-model.int8.onnx");
  auto model = load_speech_model(dir.path(), ModelQuantization::Int8);
  ASSERT_FALSE(model.ok());
  // The error names the plain file, not the int8 one, because the fallback is chosen before the
  // file is opened.
  EXPECT_EQ(format_engine_error(model.error()),
            "inference error: File at `" + (dir.path() / "encoder-model.onnx").string() + "` does not exist");

  // Without a quantisation no suffixed file is looked at, even when it is there.
  testing::TempModelDir quantized_only;
  quantized_only.with_good_files();
  LogCapture capture;
  auto plain = load_speech_model(quantized_only.path(), ModelQuantization::None);
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(
      format_engine_error(plain.error()),
      "inference error: File at `" + (quantized_only.path() / "encoder-model.onnx").string() + "` does not exist");
  // No warning either, since nothing was asked for that could be missing.
  EXPECT_TRUE(capture.messages(kSession, log::Level::Warn).empty());
}

TEST(LoadSpeechModel, ResolveModelFile) {
  testing::TempModelDir dir;
  dir.with_good_files();
  const auto& d = dir.path();
  // The good folder has no encoder-model.onnx, so this path is returned without the file existing.
  // Fp16 and Int4 end at the same path because their suffixed files are absent, while Int8 finds
  // its own.
  EXPECT_EQ(resolve_model_file(d, "encoder-model", ModelQuantization::None), d / "encoder-model.onnx");
  EXPECT_EQ(resolve_model_file(d, "encoder-model", ModelQuantization::Int8), d / "encoder-model.int8.onnx");
  EXPECT_EQ(resolve_model_file(d, "encoder-model", ModelQuantization::Fp16), d / "encoder-model.onnx");
  EXPECT_EQ(resolve_model_file(d, "encoder-model", ModelQuantization::Int4), d / "encoder-model.onnx");
}

TEST(LoadSpeechModel, ABadDecoderReleasesTheEncoderAgain) {
  testing::TempModelDir dir;
  dir.with_good_files().put(testing::part("not-a-model.onnx"), "decoder_joint-model.int8.onnx");
  // Taken as a baseline instead of assuming zero, since sessions held elsewhere in the process
  // would be counted too.
  const long before = ModelSession::live_count();
  auto model = load_speech_model(dir.path(), ModelQuantization::Int8);
  ASSERT_FALSE(model.ok());
  EXPECT_EQ(model.error().kind, SpeechEngineErrorKind::Inference);
  EXPECT_NE(model.error().text.find("decoder_joint-model.int8.onnx"), std::string::npos) << model.error().text;
  // An encoder session opened before the decoder failed must be gone again, or every failed load
  // would leave one behind.
  EXPECT_EQ(ModelSession::live_count(), before);
}

TEST(LoadSpeechModel, VocabularyFailures) {
  struct Case {
    const char* name;
    std::string content;  // empty with remove = true: no file at all
    bool remove;
    IoErrorKind kind;
    std::string display;
  };
  // A file without a blank and an empty file give the same error. In the UTF-8 case C3 opens a
  // two-byte sequence but 28 is no continuation byte. The huge id is above the limit of 1000000
  // and also above 2147483647, the largest 32-bit signed value.
  const Case cases[] = {
      {"missing file", "", true, IoErrorKind::NotFound, "No such file or directory (os error 2)"},
      {"no blank", "a 0\nb 1\n", false, IoErrorKind::InvalidData, "Missing <blk> token in vocabulary"},
      {"empty", "", false, IoErrorKind::InvalidData, "Missing <blk> token in vocabulary"},
      {"invalid UTF-8", "<blk> 0\n\xC3\x28 1\n", false, IoErrorKind::InvalidData, "stream did not contain valid UTF-8"},
      {"huge id", "<blk> 0\nx 4000000000\n", false, IoErrorKind::InvalidData,
       "Vocabulary id 4000000000 exceeds the limit of 1000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempModelDir dir;
    dir.with_good_files().remove("vocab.txt");
    if (!c.remove) {
      // The stream is a temporary, so the file is flushed and closed at the end of this statement,
      // before the load reads it.
      std::ofstream(dir.path() / "vocab.txt", std::ios::binary) << c.content;
    }
    const long before = ModelSession::live_count();
    auto model = load_speech_model(dir.path(), ModelQuantization::Int8);
    ASSERT_FALSE(model.ok());
    EXPECT_EQ(model.error().kind, SpeechEngineErrorKind::Io);
    EXPECT_EQ(model.error().io_kind, c.kind);
    // Io errors are shown as their bare text, without a prefix such as the one inference errors
    // get.
    EXPECT_EQ(format_engine_error(model.error()), c.display);
    EXPECT_EQ(ModelSession::live_count(), before);
  }
}

// The environment comes with the process's first load; CTest gives each test a process of its own.
TEST(LoadSpeechModel, ConcurrentFirstLoadsShareOneEnvironment) {
  ASSERT_EQ(ModelSession::environments_made(), 0) << "run this test in a process of its own";
  constexpr std::ptrdiff_t kThreads = 4;
  // Holds each thread until all four have arrived, so that their first loads overlap instead of
  // running one after another.
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  // One int per thread: vector<bool> packs its elements into shared bits, which threads could not
  // write independently. The vector is never resized, so the references taken below stay valid.
  std::vector<int> ok(kThreads, 0);
  threads.reserve(ok.size());
  for (int& slot : ok) {
    threads.emplace_back([&start, &slot] {
      start.arrive_and_wait();
      slot = load_speech_model(testing::good_models(), ModelQuantization::Int8).ok();
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  // Read only after the joins, which make the threads' writes visible here.
  EXPECT_EQ(ok, std::vector<int>(kThreads, 1));
  EXPECT_EQ(ModelSession::environments_made(), 1);
}

TEST(EngineError, DisplayForms) {
  EXPECT_EQ(format_engine_error(SpeechEngineError::model_not_found("/m/x")), "model not found: /m/x");
  EXPECT_EQ(format_engine_error(SpeechEngineError::inference("boom")), "inference error: boom");
  EXPECT_EQ(format_engine_error(SpeechEngineError::audio("mic")), "audio error: mic");
  EXPECT_EQ(format_engine_error(SpeechEngineError::config("bad")), "config error: bad");
  // Io and other errors print their text alone; the remaining kinds put a prefix in front.
  EXPECT_EQ(format_engine_error(SpeechEngineError::io({IoErrorKind::Other, "disk"})), "disk");
  EXPECT_EQ(format_engine_error(SpeechEngineError::other("else")), "else");
  // A runtime error becomes an inference error, and its code 3 does not appear in the text.
  EXPECT_EQ(format_engine_error(SpeechEngineError::from_ort({3, "ort says"})), "inference error: ort says");
}

}  // namespace
}  // namespace vocantra
