/*
 * Runs the speech commands end to end against a fake microphone, a generated model and a temporary
 * data directory, then tests the model cache directly. The fixture sends commands through the
 * dispatcher and compares their answers, the emitted events, the shared recording state and the
 * stream counters. Recording and blocking jobs run on other threads, so tests poll with a bound
 * before checking, and hold or drop jobs to fix the order of events. Download tests start a local
 * HTTP server and point the hub settings at it through environment variables.
 */
#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "model_files.hpp"
#include "murtavine/app/dispatch/dispatcher.hpp"
#include "murtavine/app/dispatch/testing.hpp"
#include "murtavine/app/transcription/commands.hpp"
#include "murtavine/app/transcription/download.hpp"
#include "murtavine/app/transcription/fake_audio.hpp"
#include "murtavine/app/transcription/model_cache.hpp"
#include "murtavine/app/transcription/state.hpp"

namespace murtavine::app::transcription {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using dispatch::testing::call;
using dispatch::testing::Outcome;
using dispatch::testing::TestRuntime;
using testing::FakeDeviceScript;
using testing::FakeHost;

constexpr std::size_t kLeadIn = 4000;  // the engine's 250 ms of leading silence

// 16 kHz audio that the generated model reads as "Hello world.".
std::vector<float> hello_world() {
  // Tokens sit on frames 3, 4 and 10 of twelve, the last frame carrying two of them. The audio has
  // to reach the model whole, or the expected sentence changes.
  std::vector<vocantra::testing::Frame> frames(12);
  frames[3].codes = {vocantra::testing::token(1)};
  frames[4].codes = {vocantra::testing::token(2)};
  frames[10].codes = {vocantra::testing::token(3), vocantra::testing::token(4)};
  return vocantra::testing::script_audio(frames, kLeadIn);
}

// Cuts samples into blocks as a device would deliver them, the last one possibly shorter: 1599
// samples give blocks of 1024 and 575. Tests use the number of blocks to know when a whole script
// has been delivered.
std::vector<std::vector<std::byte>> blocks_of(const std::vector<float>& samples, std::size_t size = 1024) {
  std::vector<std::vector<std::byte>> out;
  for (std::size_t at = 0; at < samples.size(); at += size) {
    std::vector<float> part(samples.begin() + static_cast<std::ptrdiff_t>(at),
                            samples.begin() + static_cast<std::ptrdiff_t>(std::min(samples.size(), at + size)));
    out.push_back(testing::raw_block(part));
  }
  return out;
}

// Gives each test its own application, runtime, host and recording state, with one working default
// microphone that plays hello_world. No model is installed or selected until a test asks for it.
class SpeechCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's
    // directories. Anything left by an earlier process with the same id is removed first.
    root_ = fs::temp_directory_path() / ("speech-commands-test-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
    runtime_ = std::make_shared<TestRuntime>();
    headless_ = std::make_shared<shell::HeadlessApp>(runtime_, shell::Paths("com.murtavine.test"));
    app_ = std::make_unique<shell::AppHandle>(headless_);
    host_ = std::make_shared<FakeHost>();
    state_ = make_transcription_state(host_);
    app_->manage(state_);
    const auto samples = hello_world();
    mic_ = host_->add(FakeDeviceScript{
        "Desk microphone", InputConfig{1, 16'000, SampleFormat::F32}, {}, {}, blocks_of(samples), {}, 0ms});
    host_->set_default(mic_);
  }
  // Held jobs are let go before the join, so a test that failed while holding them does not leave
  // the join waiting. Only then is an open recording closed and the directory removed.
  void TearDown() override {
    runtime_->release_blocking_jobs();
    runtime_->join_all();
    state_->cancel_recording();
    fs::remove_all(root_);
  }

  void install_model(ModelId id = ModelId::ParakeetTdtV2) {
    // This path has to agree with the one the application derives from XDG_DATA_HOME and its
    // identifier, or the model is reported as not downloaded.
    const auto dir = root_ / "com.murtavine.test" / "speech-models" / model_id_text(id);
    fs::create_directories(dir);
    for (const auto& [name, body] : testing::padded_model_files()) std::ofstream(dir / name, std::ios::binary) << body;
  }
  // Sends a command and waits up to ten seconds for its answer. A timeout marks the test as failed
  // but returns an empty outcome, so the test goes on.
  Outcome run(const std::string& command, const nlohmann::json& args = nlohmann::json::object()) {
    auto pending = call(*app_, command, args);
    auto outcome = pending.wait(10s);
    EXPECT_TRUE(outcome.has_value()) << command << " did not answer";
    return outcome.value_or(Outcome{});
  }
  void select(ModelId id = ModelId::ParakeetTdtV2) {
    ASSERT_TRUE(run("speech_set_selected_model", {{"modelId", std::string(model_id_text(id))}}).ok);
  }
  // Waits up to 500 times 5 ms, about 2.5 seconds. The counter covers every stream of the host
  // since SetUp and is not reset between recordings, so n is a running total. A failed assertion
  // here leaves this helper, not the calling test.
  void wait_for_blocks(int n) {
    for (int i = 0; i < 500 && host_->counters->blocks_delivered < n; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_GE(host_->counters->blocks_delivered, n);
  }
  // The speech events so far, as "event:payload".
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    // State events are kept as the bare status and text events get a prefix, so one list shows how
    // the two kinds interleave. Other events, such as download progress, are left out.
    for (const auto& e : headless_->emitted()) {
      if (e.event == "speech://recording-state") out.push_back(e.payload["status"].get<std::string>());
      if (e.event == "speech://text") out.push_back("text:" + e.payload["text"].get<std::string>());
    }
    return out;
  }
  static std::string error_of(const Outcome& o) { return o.value.dump(); }

  // Members are destroyed from last to first, so the application handle goes before the headless
  // application, and that goes before the runtime it was built on.
  fs::path root_;
  std::shared_ptr<TestRuntime> runtime_;
  std::shared_ptr<shell::HeadlessApp> headless_;
  std::unique_ptr<shell::AppHandle> app_;
  std::shared_ptr<FakeHost> host_;
  std::shared_ptr<TranscriptionState> state_;
  std::size_t mic_ = 0;
};

// Pins each command's name, whether it runs sync or async, and its argument keys in order. A new
// speech command needs a row here and a higher total below.
TEST(SpeechCommandTable, ListsTheElevenCommands) {
  const struct {
    const char* name;
    dispatch::Runs runs;
    std::vector<std::string> args;
  } rows[] = {
      {"speech_list_input_devices", dispatch::Runs::sync, {}},
      {"speech_set_selected_model", dispatch::Runs::sync, {"modelId"}},
      {"speech_set_input_device", dispatch::Runs::sync, {"deviceId"}},
      {"speech_get_state", dispatch::Runs::sync, {}},
      {"speech_cancel", dispatch::Runs::sync, {}},
      {"speech_list_models", dispatch::Runs::sync, {}},
      {"speech_delete_model", dispatch::Runs::sync, {"modelId"}},
      {"speech_start_recording", dispatch::Runs::sync, {}},
      {"speech_stop_recording", dispatch::Runs::async, {}},
      {"speech_preload", dispatch::Runs::async, {}},
      {"speech_download_model", dispatch::Runs::async, {"modelId"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto* spec = dispatch::find_command(row.name);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->runs, row.runs);
    std::vector<std::string> keys;
    for (const auto& a : spec->args) keys.emplace_back(a.key);
    EXPECT_EQ(keys, row.args);
  }
  std::size_t speech = 0;
  // rfind with position 0 can match only at the start, which makes this a prefix test. The total
  // catches a speech command that was added to the table without a row above.
  for (const auto& spec : dispatch::command_table()) speech += spec.name.rfind("speech_", 0) == 0 ? 1 : 0;
  EXPECT_EQ(speech, 11U);
}

TEST_F(SpeechCommands, InitialStateAndSimpleAnswers) {
  EXPECT_EQ(run("speech_get_state").value, "idle");
  // This is the rate reported before any recording has begun; an accepted start replaces it with
  // the device's own rate.
  EXPECT_EQ(state_->sample_rate(), 44'100U);
  EXPECT_FALSE(state_->selected_model().has_value());
  EXPECT_FALSE(state_->input_device().has_value());
  // Cancelling with nothing under way still succeeds and still emits an idle event.
  const auto cancel = run("speech_cancel");
  EXPECT_TRUE(cancel.ok);
  EXPECT_EQ(cancel.value, nullptr);
  EXPECT_EQ(events(), (std::vector<std::string>{"idle"}));
  // Comparing the dumped text checks the order of the keys as well as their values.
  EXPECT_EQ(run("speech_list_input_devices").value.dump(),
            R"([{"id":"Desk microphone","label":"Desk microphone","isDefault":true}])");
  EXPECT_EQ(run("speech_list_models").value.at(0).dump(),
            R"({"id":"parakeet-tdt-0.6b-v2","label":"Parakeet TDT v2","sublabel":"Best for English",)"
            R"("state":"not-downloaded","progress":null,"totalBytes":660000000})");
}

// Each refusal is compared word for word. The cases cover an absent key, an identifier that
// differs only in case, an unknown version and values of the wrong type.
TEST_F(SpeechCommands, ArgumentsAreCheckedBeforeTheBodyRuns) {
  const struct {
    const char* command;
    nlohmann::json args;
    const char* refusal;
  } cases[] = {
      {"speech_set_selected_model", nlohmann::json::object(),
       "invalid args `modelId` for command `speech_set_selected_model`: command speech_set_selected_model missing "
       "required key modelId"},
      {"speech_set_selected_model",
       {{"modelId", "Parakeet-tdt-0.6b-v2"}},
       "invalid args `modelId` for command `speech_set_selected_model`: unknown variant `Parakeet-tdt-0.6b-v2`, "
       "expected `parakeet-tdt-0.6b-v2` or `parakeet-tdt-0.6b-v3`"},
      {"speech_set_selected_model",
       {{"modelId", "parakeet-tdt-0.6b-v4"}},
       "invalid args `modelId` for command `speech_set_selected_model`: unknown variant `parakeet-tdt-0.6b-v4`, "
       "expected `parakeet-tdt-0.6b-v2` or `parakeet-tdt-0.6b-v3`"},
      {"speech_delete_model",
       {{"modelId", 2}},
       "invalid args `modelId` for command `speech_delete_model`: invalid type: integer `2`, expected string or map"},
      {"speech_set_input_device",
       {{"deviceId", 5}},
       "invalid args `deviceId` for command `speech_set_input_device`: invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto o = run(c.command, c.args);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.value, c.refusal);
  }
  // None of the refused calls may have reached the state. The next call shows that a model id is
  // also accepted as an object with the id as its single key and null as its value.
  EXPECT_FALSE(state_->selected_model().has_value());
  EXPECT_TRUE(run("speech_set_selected_model", {{"modelId", {{"parakeet-tdt-0.6b-v3", nullptr}}}}).ok);
  EXPECT_EQ(state_->selected_model(), ModelId::ParakeetTdtV3);
}

TEST_F(SpeechCommands, StartThenStopTranscribesWithEventsInOrder) {
  install_model();
  select();
  ASSERT_TRUE(run("speech_start_recording").ok);
  EXPECT_EQ(run("speech_get_state").value, "recording");
  EXPECT_EQ(state_->sample_rate(), 16'000U);
  // Stopping before the whole script is delivered would cut the audio short and change the text,
  // so the test waits for every block.
  wait_for_blocks(static_cast<int>(blocks_of(hello_world()).size()));
  const auto stop = run("speech_stop_recording");
  ASSERT_TRUE(stop.ok) << stop.value.dump();
  EXPECT_EQ(stop.value.dump(), R"({"text":"Hello world."})");
  EXPECT_EQ(events(), (std::vector<std::string>{"recording", "transcribing", "text:Hello world.", "idle"}));
  EXPECT_EQ(run("speech_get_state").value, "idle");
  // The state still points to the same buffer after a stop, but its samples have been taken out.
  // The equal counters below show that the microphone was closed by the time the answer arrived.
  EXPECT_TRUE(state_->samples()->samples.empty());
  EXPECT_EQ(host_->counters->streams_built, host_->counters->streams_released);
}

TEST_F(SpeechCommands, RefusalsLeaveTheStateAsItWas) {
  // No model selected: nothing happens.
  auto start = run("speech_start_recording");
  EXPECT_EQ(error_of(start), R"({"code":"modelError","message":"no model selected","status":null})");
  EXPECT_EQ(run("speech_get_state").value, "idle");
  // Stop with nothing recorded.
  auto stop = run("speech_stop_recording");
  EXPECT_EQ(error_of(stop), R"({"code":"busy","message":"not recording","status":null})");
  EXPECT_TRUE(events().empty());

  // The model is selected but not installed, which is enough to start: its files matter only when
  // a recording is transcribed.
  select();
  ASSERT_TRUE(run("speech_start_recording").ok);
  // The second start opens a capture of its own before the state refuses it, so two streams are
  // built. The refused one has to be closed again without disturbing the first, which leaves one
  // open.
  start = run("speech_start_recording");
  EXPECT_EQ(error_of(start), R"({"code":"busy","message":"Recording already in progress","status":null})");
  EXPECT_EQ(events(), (std::vector<std::string>{"recording"}));
  EXPECT_EQ(run("speech_get_state").value, "recording");
  // The capture thread opens its stream on its own time; wait (bounded) for both to exist.
  for (int i = 0; i < 400 && host_->counters->streams_built < 2; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(host_->counters->streams_built - host_->counters->streams_released, 1);  // the extra one is closed
}

TEST_F(SpeechCommands, DeviceChoice) {
  select();
  host_->add(FakeDeviceScript{"USB headset", InputConfig{2, 48'000, SampleFormat::I16}, {}, {}, {}, {}, 0ms});
  // Any name is accepted when it is set; whether such a device exists is found out at the next
  // start.
  ASSERT_TRUE(run("speech_set_input_device", {{"deviceId", "Nope"}}).ok);
  EXPECT_EQ(error_of(run("speech_start_recording")),
            R"({"code":"audioError","message":"Input device 'Nope' not found","status":null})");
  ASSERT_TRUE(run("speech_set_input_device", {{"deviceId", "USB headset"}}).ok);
  ASSERT_TRUE(run("speech_start_recording").ok);
  EXPECT_EQ(state_->sample_rate(), 48'000U);
  // 600 s times 48,000 is 28,800,000. The device's two channels do not double the figure.
  EXPECT_EQ(state_->samples()->cap, 28'800'000U);  // what 600 s of transcription can use at 48 kHz
  ASSERT_TRUE(run("speech_cancel").ok);
  // Null clears the choice and returns to the system default. With the default removed as well,
  // the start fails with a different message from the one for an unknown name.
  ASSERT_TRUE(run("speech_set_input_device", {{"deviceId", nullptr}}).ok);
  EXPECT_FALSE(state_->input_device().has_value());
  host_->set_default(std::nullopt);
  EXPECT_EQ(error_of(run("speech_start_recording")),
            R"({"code":"audioError","message":"No default input device available","status":null})");
}

TEST_F(SpeechCommands, ShortRecordingGivesEmptyTextWithoutModelWork) {
  select(ModelId::ParakeetTdtV3);  // not downloaded: never looked at
  // 1599 samples at 16 kHz are one short of a tenth of a second. They arrive as two blocks, 1024
  // and 575, which is why the test waits for two.
  host_->add(FakeDeviceScript{
      "Short", InputConfig{1, 16'000, SampleFormat::F32}, {}, {}, blocks_of(std::vector<float>(1599, 0.1F)), {}, 0ms});
  ASSERT_TRUE(run("speech_set_input_device", {{"deviceId", "Short"}}).ok);
  ASSERT_TRUE(run("speech_start_recording").ok);
  wait_for_blocks(2);
  // The selected model is not installed, so an answer other than notLoaded shows that the length
  // is checked first. No text event is sent for the empty result.
  EXPECT_EQ(run("speech_stop_recording").value.dump(), R"({"text":""})");
  EXPECT_EQ(events(), (std::vector<std::string>{"recording", "transcribing", "idle"}));
}

TEST_F(SpeechCommands, ModelNotDownloadedAnswersNotLoaded) {
  select(ModelId::ParakeetTdtV3);
  ASSERT_TRUE(run("speech_start_recording").ok);
  // Four blocks are 4096 samples, well above the 1599 that are answered with empty text, so this
  // stop gets as far as looking for the model.
  wait_for_blocks(4);
  const auto stop = run("speech_stop_recording");
  EXPECT_EQ(error_of(stop),
            R"({"code":"notLoaded","message":"Model parakeet-tdt-0.6b-v3 is not ready (state: not-downloaded). )"
            R"(Download it first.","status":null})");
  // A failed transcription still closes with idle, so the page is not left showing a transcription
  // in progress.
  EXPECT_EQ(events(), (std::vector<std::string>{"recording", "transcribing", "idle"}));
  EXPECT_EQ(run("speech_get_state").value, "idle");
}

// Both stops are sent before either is waited for. Taking the recording empties the state under
// its lock, so exactly one call gets it; which one is not fixed, so the checks accept either.
TEST_F(SpeechCommands, TwoStopsAtOnce) {
  install_model();
  select();
  ASSERT_TRUE(run("speech_start_recording").ok);
  wait_for_blocks(4);
  auto first = call(*app_, "speech_stop_recording", nlohmann::json::object());
  auto second = call(*app_, "speech_stop_recording", nlohmann::json::object());
  const auto a = first.wait(10s), b = second.wait(10s);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(static_cast<int>(a->ok) + static_cast<int>(b->ok), 1);
  const auto& refused = a->ok ? b->value : a->value;
  EXPECT_EQ(refused["message"], "not recording");
}

TEST_F(SpeechCommands, StartWhileTranscribingAndCancelDuringTheJob) {
  install_model();
  select();
  ASSERT_TRUE(run("speech_start_recording").ok);
  wait_for_blocks(static_cast<int>(blocks_of(hello_world()).size()));
  // Holding the job stops the transcription at a known point: the recording has been taken and the
  // state is transcribing, but no text exists yet.
  runtime_->hold_blocking_jobs();
  auto stop = call(*app_, "speech_stop_recording", nlohmann::json::object());
  // Polls for up to two seconds until the job is queued. Checking the state before that could
  // still find it recording.
  for (int i = 0; i < 400 && runtime_->held_jobs() == 0; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(runtime_->held_jobs(), 1U);
  EXPECT_EQ(run("speech_get_state").value, "transcribing");
  EXPECT_EQ(run("speech_start_recording").value["code"], "busy");

  // The page cancels; a new recording begins before the old job ends.
  ASSERT_TRUE(run("speech_cancel").ok);
  ASSERT_TRUE(run("speech_start_recording").ok);
  // Waits for the new recording's stream to open. The difference is compared, not the number
  // built, because earlier streams of this test are counted too.
  for (int i = 0; i < 400 && host_->counters->streams_built - host_->counters->streams_released != 1; ++i) {
    std::this_thread::sleep_for(5ms);
  }
  runtime_->release_blocking_jobs();
  const auto answer = stop.wait(10s);
  ASSERT_TRUE(answer && answer->ok);
  // The cancelled stop still answers with its text: cancelling changes the state but does not
  // abort a job that already holds its samples.
  EXPECT_EQ(answer->value.dump(), R"({"text":"Hello world."})");
  // The old stop's closing step leaves the new recording alone: no "idle" for it, still recording.
  EXPECT_EQ(events(),
            (std::vector<std::string>{"recording", "transcribing", "idle", "recording", "text:Hello world."}));
  EXPECT_EQ(run("speech_get_state").value, "recording");
  EXPECT_EQ(host_->counters->streams_built - host_->counters->streams_released, 1);  // the new microphone is open
  wait_for_blocks(2 * static_cast<int>(blocks_of(hello_world()).size()));
  EXPECT_EQ(run("speech_stop_recording").value.dump(), R"({"text":"Hello world."})");
  EXPECT_EQ(run("speech_get_state").value, "idle");
}

// A dropped job is discarded without running, so the stop has to notice that no result will come.
// It must answer with an error and still bring the state back to idle.
TEST_F(SpeechCommands, DroppedJobStillEndsTheRecording) {
  install_model();
  select();
  ASSERT_TRUE(run("speech_start_recording").ok);
  runtime_->hold_blocking_jobs();
  auto stop = call(*app_, "speech_stop_recording", nlohmann::json::object());
  for (int i = 0; i < 400 && runtime_->held_jobs() == 0; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(runtime_->held_jobs(), 1U);
  runtime_->drop_held_jobs();
  const auto answer = stop.wait(10s);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->value["code"], "modelError");
  // Only the start of the message is fixed; the rest may vary.
  EXPECT_EQ(answer->value["message"].get<std::string>().rfind("transcription task panicked: ", 0), 0U);
  EXPECT_EQ(events(), (std::vector<std::string>{"recording", "transcribing", "idle"}));
  EXPECT_EQ(run("speech_get_state").value, "idle");
}

TEST_F(SpeechCommands, UnsupportedFormatRecordsNothing) {
  select();
  host_->add(FakeDeviceScript{"Pro interface", InputConfig{2, 48'000, SampleFormat::I24}, {}, {}, {}, {}, 0ms});
  ASSERT_TRUE(run("speech_set_input_device", {{"deviceId", "Pro interface"}}).ok);
  ::testing::internal::CaptureStderr();
  // The start succeeds although the format cannot be recorded, because that is found out on the
  // capture thread and goes to standard error. The pause gives that thread time to write its line
  // before the stop.
  ASSERT_TRUE(run("speech_start_recording").ok);
  std::this_thread::sleep_for(50ms);
  const auto stop = run("speech_stop_recording");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[speech] Unsupported sample format: I24\n");
  EXPECT_EQ(stop.value.dump(), R"({"text":""})");
}

// The three cases fail in turn when the stream is built, when it is started and while it runs. In
// each the start command itself succeeds, and the failure shows up as one line on standard error.
TEST_F(SpeechCommands, CaptureThreadFailuresGoToStandardError) {
  select();
  const struct {
    FakeDeviceScript script;
    const char* line;
  } cases[] = {
      {FakeDeviceScript{"A", InputConfig{1, 16'000, SampleFormat::F32}, "no such stream", {}, {}, {}, 0ms},
       "[speech] Failed to build input stream: no such stream\n"},
      {FakeDeviceScript{"B", InputConfig{1, 16'000, SampleFormat::F32}, {}, "device busy", {}, {}, 0ms},
       "[speech] Failed to start stream playback: device busy\n"},
      {FakeDeviceScript{"C", InputConfig{1, 16'000, SampleFormat::F32}, {}, {}, {}, "unplugged", 0ms},
       "[speech] Fake audio stream error: unplugged\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    host_->add(c.script);
    ASSERT_TRUE(run("speech_set_input_device", {{"deviceId", *c.script.name}}).ok);
    ::testing::internal::CaptureStderr();
    // The counter keeps growing across the cases, so the wait below looks for a change from this
    // value. It rises after the error callback has returned.
    const int errors_before = host_->counters->errors_reported;
    ASSERT_TRUE(run("speech_start_recording").ok);
    // A failure to build or start is written before the capture thread ends, and cancelling
    // waits for that thread; a stream error comes later, from the stream's own thread.
    if (c.script.error_after_blocks) {
      for (int i = 0; i < 2000 && host_->counters->errors_reported == errors_before; ++i) {
        std::this_thread::sleep_for(5ms);
      }
    }
    ASSERT_TRUE(run("speech_cancel").ok);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
  }
  // A device without a configuration fails before any capture thread exists, so the error comes
  // back as the command's answer instead of going to standard error.
  host_->add(FakeDeviceScript{"D", std::nullopt, {}, {}, {}, {}, 0ms});
  ASSERT_TRUE(run("speech_set_input_device", {{"deviceId", "D"}}).ok);
  EXPECT_EQ(
      error_of(run("speech_start_recording")),
      R"({"code":"audioError","message":"Failed to get input config: device configuration unavailable","status":null})");
  // The same enumeration failure is worded differently by a start with a chosen device and by the
  // device list.
  host_->fail_enumeration("bus down");
  EXPECT_EQ(error_of(run("speech_start_recording")),
            R"({"code":"audioError","message":"Device enumeration failed: bus down","status":null})");
  EXPECT_EQ(error_of(run("speech_list_input_devices")),
            R"({"code":"audioError","message":"Failed to enumerate input devices: bus down","status":null})");
}

TEST_F(SpeechCommands, PreloadLoadsOnceAndStopReusesIt) {
  // Preloading answers null whether it loaded a model, had none selected or could not find the
  // files, so the load counter below is what shows the difference.
  EXPECT_EQ(run("speech_preload").value, nullptr);  // nothing selected
  select(ModelId::ParakeetTdtV3);
  EXPECT_EQ(run("speech_preload").value, nullptr);  // missing files: still null
  install_model();
  select();
  // The cache belongs to the process; CTest gives each test a process of its own.
  ASSERT_FALSE(model_cache().loaded_id().has_value()) << "run this test in a process of its own";
  // Loads are compared with this value, so one more after the preload and still one more after the
  // stop means the model was loaded once and reused.
  const int before = model_cache().loads();
  EXPECT_EQ(run("speech_preload").value, nullptr);
  EXPECT_EQ(model_cache().loaded_id(), ModelId::ParakeetTdtV2);
  EXPECT_EQ(model_cache().loads(), before + 1);  // the preload loaded it
  ASSERT_TRUE(run("speech_start_recording").ok);
  wait_for_blocks(static_cast<int>(blocks_of(hello_world()).size()));
  EXPECT_EQ(run("speech_stop_recording").value.dump(), R"({"text":"Hello world."})");
  EXPECT_EQ(model_cache().loads(), before + 1);  // the stop used the preloaded model

  // Deleting the selected model keeps it selected and loaded, but refuses it.
  EXPECT_EQ(run("speech_delete_model", {{"modelId", "parakeet-tdt-0.6b-v2"}}).value, nullptr);
  EXPECT_EQ(state_->selected_model(), ModelId::ParakeetTdtV2);
  ASSERT_TRUE(run("speech_start_recording").ok);
  // The first recording already delivered one full script, so the running total has to reach twice
  // that number.
  wait_for_blocks(2 * static_cast<int>(blocks_of(hello_world()).size()));
  // The model is still in memory, but readiness follows the files on disk, so the stop is refused.
  EXPECT_EQ(run("speech_stop_recording").value["code"], "notLoaded");
}

TEST(SpeechHub, DefaultsToThePublicHubOverHttps) {
  ::unsetenv("MURTAVINE_MODEL_HUB_URL");
  ::unsetenv("MURTAVINE_MODEL_HUB_OWNER");
  // Both variables are cleared first, so the settings here are the built-in defaults. Whether
  // plain HTTP to the loopback address is allowed is fixed when the program is built.
  const HubSettings hub = hub_settings_from_environment();
  EXPECT_EQ(model_file_url(hub, model_spec(ModelId::ParakeetTdtV3), "vocab.txt"),
            "https://huggingface.co/istupakov/parakeet-tdt-0.6b-v3-onnx/resolve/main/vocab.txt");
  EXPECT_EQ(hub.allow_loopback_http, MURTAVINE_MODEL_HUB_LOOPBACK_HTTP != 0);
}

TEST_F(SpeechCommands, DownloadCommandStreamsProgressEvents) {
  httplib::Server hub;
  const auto files = testing::padded_model_files();
  // The first group of the pattern is the repository and the second the file name, which picks the
  // content to serve.
  hub.Get(R"(/owner-x/([^/]+)/resolve/main/(.+))", [&](const httplib::Request& req, httplib::Response& res) {
    res.set_content(files.at(req.matches[2]), "application/octet-stream");
  });
  const int port = hub.bind_to_any_port("127.0.0.1");
  // Listening blocks until stop is called, so it needs a thread. The port is bound before that,
  // which makes its number available for the address set below.
  std::thread serving([&] { hub.listen_after_bind(); });
  ::setenv("MURTAVINE_MODEL_HUB_URL", ("http://127.0.0.1:" + std::to_string(port)).c_str(), 1);
  ::setenv("MURTAVINE_MODEL_HUB_OWNER", "owner-x", 1);
  const auto answer = run("speech_download_model", {{"modelId", "parakeet-tdt-0.6b-v3"}});
  // The server is stopped and joined before anything is checked: leaving the test with a joinable
  // thread would end the process.
  hub.stop();
  serving.join();
  ::unsetenv("MURTAVINE_MODEL_HUB_URL");
  ::unsetenv("MURTAVINE_MODEL_HUB_OWNER");
  if (MURTAVINE_MODEL_HUB_LOOPBACK_HTTP == 0) {
    // The program that users run follows https addresses only.
    EXPECT_EQ(error_of(answer), R"({"code":"downloadError","message":"Failed to build HTTP client: the model hub )"
                                R"(address must use https","status":null})");
    return;
  }
  EXPECT_TRUE(answer.ok) << answer.value.dump();
  std::vector<std::string> seen;
  for (const auto& e : headless_->emitted()) {
    if (e.event == "speech://download-progress") seen.push_back(e.payload["file"].get<std::string>());
  }
  // One event per file is expected, in download order, with the large encoder first and the
  // vocabulary last.
  EXPECT_EQ(seen, (std::vector<std::string>{"encoder-model.int8.onnx", "decoder_joint-model.int8.onnx", "nemo128.onnx",
                                            "vocab.txt"}));
  EXPECT_EQ(run("speech_list_models").value.at(1)["state"], "ready");
}

// The job is dropped before it runs, so no HTTP response was received and the status stays null.
// The answer has to be a download error, not the modelError that a dropped transcription gives.
TEST_F(SpeechCommands, DroppedDownloadJobAnswersADownloadError) {
  runtime_->hold_blocking_jobs();
  auto download = call(*app_, "speech_download_model", {{"modelId", "parakeet-tdt-0.6b-v2"}});
  for (int i = 0; i < 400 && runtime_->held_jobs() == 0; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(runtime_->held_jobs(), 1U);
  runtime_->drop_held_jobs();
  const auto answer = download.wait(10s);
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->value["code"], "downloadError") << answer->value.dump();
  EXPECT_EQ(answer->value["status"], nullptr);
}

// Started through the handler start-up installs; each event's payload keeps its declared order.
TEST_F(SpeechCommands, DownloadProgressEventsKeepTheirKeyOrder) {
  httplib::Server hub;
  const auto files = testing::padded_model_files();
  hub.Get(R"(/owner-x/([^/]+)/resolve/main/(.+))", [&](const httplib::Request& req, httplib::Response& res) {
    res.set_content(files.at(req.matches[2]), "application/octet-stream");
  });
  const int port = hub.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { hub.listen_after_bind(); });
  ::setenv("MURTAVINE_MODEL_HUB_URL", ("http://127.0.0.1:" + std::to_string(port)).c_str(), 1);
  ::setenv("MURTAVINE_MODEL_HUB_OWNER", "owner-x", 1);
  // The sink refers to this promise, which can be fulfilled once, so the handler must reply
  // exactly once. Taking the future after the call is fine, since the promise keeps a value set
  // earlier.
  std::promise<bool> answered;
  shell::ReplySink sink = [&answered](bool ok, const nlohmann::ordered_json&) { answered.set_value(ok); };
  dispatch::invoke_handler(*app_, shell::Invocation{"speech_download_model",
                                                    {{"modelId", "parakeet-tdt-0.6b-v3"}},
                                                    "main",
                                                    shell::Reply(sink, "speech_download_model")});
  auto done = answered.get_future();
  const bool finished = done.wait_for(30s) == std::future_status::ready;
  hub.stop();
  serving.join();
  // Checked after the server thread is joined, because a failed assertion leaves the test at once.
  ASSERT_TRUE(finished);
  EXPECT_TRUE(done.get());
  std::vector<std::string> payloads;
  for (const auto& e : headless_->emitted()) {
    if (e.event == "speech://download-progress") payloads.push_back(e.payload.dump());
  }
  ASSERT_FALSE(payloads.empty());
  // The comparison ends just before the byte count, which depends on how the download was split
  // up.
  const std::string first = R"({"modelId":"parakeet-tdt-0.6b-v3","file":"encoder-model.int8.onnx","receivedBytes":)";
  EXPECT_EQ(payloads.front().substr(0, first.size()), first) << payloads.front();
  EXPECT_NE(payloads.back().find(R"(,"totalBytes":)"), std::string::npos) << payloads.back();
  EXPECT_LT(payloads.back().find(R"("totalBytes":)"), payloads.back().find(R"("overallProgress":)"));
}

// ---- the model cache on its own --------------------------------------------------------------

class Cache : public SpeechCommands {};

// Replaces one model's vocabulary with a file that has no <blk> token, so its files are present
// but loading fails. The model loaded earlier must survive that failure.
TEST_F(Cache, FailedLoadKeepsTheOldModelAndNamesTheNewOne) {
  install_model(ModelId::ParakeetTdtV2);
  install_model(ModelId::ParakeetTdtV3);
  fs::remove(root_ / "com.murtavine.test/speech-models/parakeet-tdt-0.6b-v3/vocab.txt");
  std::ofstream(root_ / "com.murtavine.test/speech-models/parakeet-tdt-0.6b-v3/vocab.txt") << "a 1\n";
  ModelCache cache;
  const shell::Paths paths("com.murtavine.test");
  ASSERT_TRUE(cache.load(paths, ModelId::ParakeetTdtV2).ok());
  auto r = cache.load(paths, ModelId::ParakeetTdtV3);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "notLoaded");
  EXPECT_EQ(r.error().message, "Failed to load model parakeet-tdt-0.6b-v3: Missing <blk> token in vocabulary");
  EXPECT_EQ(cache.loaded_id(), ModelId::ParakeetTdtV2);
  // Loading the model that is already held does no work, and the failed attempt is not counted
  // either, so the total stays at one.
  ASSERT_TRUE(cache.load(paths, ModelId::ParakeetTdtV2).ok());
  EXPECT_EQ(cache.loads(), 1);

  // The model named here cannot be loaded, yet the job succeeds with empty text, because audio
  // this short is answered before the cache is asked for a model.
  auto text = run_transcription_job(cache, paths, std::vector<float>(1599, 0.0F), 16'000, ModelId::ParakeetTdtV3);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(text.value(), "");
  text = run_transcription_job(cache, paths, hello_world(), 16'000, ModelId::ParakeetTdtV2);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(text.value(), "Hello world.");
}

TEST_F(Cache, WorkThatThrowsPoisonsTheLockForGood) {
  install_model();
  // The cache takes its loader as a parameter, so the test can pass one that throws instead of
  // returning an error. The exception reaches the caller, and the cache counts as poisoned from
  // then on.
  ModelCache cache([](const fs::path&) -> vocantra::Result<vocantra::SpeechModel, vocantra::SpeechEngineError> {
    throw std::runtime_error("loader crashed");
  });
  const shell::Paths paths("com.murtavine.test");
  EXPECT_THROW((void)cache.load(paths, ModelId::ParakeetTdtV2), std::runtime_error);
  EXPECT_TRUE(cache.poisoned());
  // Two attempts show that the first refusal does not clear the poisoned state. Transcribing is
  // refused in the same way.
  for (int i = 0; i < 2; ++i) {
    auto r = cache.load(paths, ModelId::ParakeetTdtV2);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "Model cache lock poisoned");
  }
  auto t = cache.transcribe(paths, ModelId::ParakeetTdtV2, hello_world());
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error().message, "Model cache lock poisoned");
}

}  // namespace
}  // namespace murtavine::app::transcription
