// Capture through a private sound server: its own socket, HOME and runtime folder, fed through
// a pipe source at real-time speed, so it never meets another daemon.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "murtavine/app/transcription/audio.hpp"

// Runs real captures against a PulseAudio daemon that each parameterised test starts for itself
// and removes afterwards. SetUp writes a startup script, spawns the daemon and points this
// process's environment at its socket. A feeder thread then writes a synthetic tone into a named
// pipe, the daemon serves that pipe as a microphone, and the capture code records it into a
// SampleBuffer. The tests check the listed device and the level and pitch of the recording, while
// the last test covers an address where no server listens. The feeder must be joined before the
// fixture goes, since it uses the fixture's fields.
extern char** environ;

namespace murtavine::app::transcription {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Shared by the daemon's source and the tone generator; it divides by 100, so a 10 ms chunk is
// exactly 480 frames.
constexpr std::uint32_t kRate = 48'000;
constexpr double kTone = 440.0;

// One case of the suite. The format string configures the daemon, selects the encoding in
// append_sample and becomes part of the test's name.
struct SourceSpec {
  const char* format;  // pipe-source format
  int channels;
};

class PrivateSoundServer : public ::testing::TestWithParam<SourceSpec> {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this has to be a writable array.
    char pattern[] = "/tmp/murtavine-pulse-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fifo_ = dir_ / "fifo";
    const auto socket = dir_ / "native";
    std::ofstream(dir_ / "script.pa") << "load-module module-native-protocol-unix socket=" << socket.string()
                                      << " auth-anonymous=1\n"
                                      << "load-module module-pipe-source source_name=testmic file=" << fifo_.string()
                                      << " format=" << GetParam().format << " rate=" << kRate
                                      << " channels=" << GetParam().channels
                                      << " source_properties=device.description=Test-Microphone\n"
                                      << "set-default-source testmic\n";
    const std::string home = "HOME=" + dir_.string(), runtime = "XDG_RUNTIME_DIR=" + dir_.string();
    const std::string script = (dir_ / "script.pa").string();
    // -n skips the default startup script, leaving just the modules listed above, and the idle
    // time of -1 keeps the daemon alive while no client is connected.
    std::vector<std::string> args = {
        "pulseaudio", "-n",  "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--log-target=stderr",
        "-F",         script};
    // These pointers refer to the strings in args, which must stay unchanged until the spawn; the
    // list ends with a null pointer, as exec requires.
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The child's whole environment, so sound settings of the user running the tests do not reach
    // it.
    std::vector<std::string> env_text = {home, runtime, "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    envp.reserve(env_text.size() + 1);
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = (dir_ / "daemon.log").string();
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Has to follow the open: descriptor 2 becomes a copy of 1, which by then is the log file.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    ASSERT_EQ(posix_spawnp(&pid_, "pulseaudio", &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Waits up to 5 s (500 × 10 ms) for both the socket that clients need and the pipe that the
    // feeder opens.
    for (int i = 0; i < 500 && !(fs::exists(socket) && fs::exists(fifo_)); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(fs::exists(socket)) << "the sound server did not start";
    ::setenv("PULSE_SERVER", ("unix:" + socket.string()).c_str(), 1);
    ::setenv("HOME", dir_.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }

  void TearDown() override {
    stop_feed();
    // TearDown also runs after a failed SetUp, where pid_ may still be -1; kill(-1) would signal
    // every process the user may signal.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      for (int i = 0; i < 300 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(10ms);
      // Returns 0 only if the daemon outlived the 3 s of grace. Had the loop already reaped it,
      // this call gives -1 and the kill is skipped.
      if (::waitpid(pid_, &status, WNOHANG) == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
      }
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Frame f, channel c of the fed signal: a tone on the first channel, its negative half on the second.
  static double signal(std::uint64_t f, int c) {
    const double s = 0.5 * std::sin(2 * M_PI * kTone * static_cast<double>(f) / kRate);
    return c == 0 ? s : -0.5 * s;
  }

  // One little-endian sample of the pipe source's format.
  static void append_sample(std::vector<char>& bytes, const std::string& format, double value) {
    // Copies the float's bytes as they lie in memory, which relies on a little-endian host; the
    // integer formats below are split by shifts instead.
    if (format == "float32le") {
      const auto v = static_cast<float>(value);
      bytes.insert(bytes.end(), reinterpret_cast<const char*>(&v), reinterpret_cast<const char*>(&v) + 4);
      return;
    }
    if (format == "u8") {
      // Unsigned samples are centred on 128: 0 becomes 128 and 0.5 becomes 191.5, rounded to 192.
      bytes.push_back(static_cast<char>(static_cast<std::uint8_t>(std::lround(128.0 + value * 127.0))));
      return;
    }
    // "s24-32le" is a 24-bit sample in the low bytes of a 32-bit word.
    const int bits = format == "s16le" ? 16 : format == "s24-32le" ? 24 : 32;
    const int width = format == "s16le" ? 16 : 32;
    // Scales to the largest positive value of the format: 0.5 in s16le is 16383.5, rounded to
    // 16384 and written as bytes 00 40. For s24-32le the fourth byte is the sign extension.
    const auto v =
        static_cast<std::int64_t>(std::llround(value * static_cast<double>((std::int64_t{1} << (bits - 1)) - 1)));
    for (int b = 0; b < width; b += 8) bytes.push_back(static_cast<char>((v >> b) & 0xFF));
  }

  // Writes 10 ms of audio every 10 ms until stopped.
  void start_feed() {
    feeding_ = true;
    feeder_ = std::thread([this] {
      // Non-blocking throughout, so a server that stops reading can never keep stop_feed() waiting.
      int fd = -1;
      // A non-blocking open for writing fails with ENXIO until some process has the pipe open for
      // reading, so only that error is retried.
      while (feeding_ && (fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && errno == ENXIO) {
        std::this_thread::sleep_for(10ms);
      }
      if (fd < 0) return;
      const std::string format = GetParam().format;
      const int ch = GetParam().channels;
      constexpr std::uint64_t kChunk = kRate / 100;
      std::uint64_t frame = 0;
      auto next = Clock::now();
      while (feeding_) {
        std::vector<char> bytes;
        for (std::uint64_t i = 0; i < kChunk; ++i, ++frame) {
          for (int c = 0; c < ch; ++c) append_sample(bytes, format, signal(frame, c));
        }
        if (!write_all(fd, bytes)) break;
        fed_frames_ += kChunk;
        // Advances a fixed schedule instead of sleeping 10 ms after each write, so the time spent
        // encoding and writing does not slow the feed.
        next += 10ms;
        std::this_thread::sleep_until(next);
      }
      ::close(fd);
    });
  }
  // Writes while the feed runs; gives up when it is stopped or the pipe breaks.
  bool write_all(int fd, const std::vector<char>& bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
      if (!feeding_) return false;
      pollfd p{fd, POLLOUT, 0};
      // The 100 ms timeout bounds how long a full pipe can delay noticing that feeding_ was
      // cleared.
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
      if (n > 0) done += static_cast<std::size_t>(n);
    }
    return true;
  }
  // Can be called repeatedly: the tests call it and TearDown does again, when the thread may be
  // joined already or never started.
  void stop_feed() {
    feeding_ = false;
    if (feeder_.joinable()) feeder_.join();
  }

  fs::path dir_, fifo_;
  pid_t pid_ = -1;
  std::atomic<bool> feeding_{false};
  std::atomic<std::uint64_t> fed_frames_{0};  // written to the source so far
  std::thread feeder_;
};

TEST_P(PrivateSoundServer, ListsTheSourceAsTheDefault) {
  auto host = make_pulse_host();
  auto devices = list_input_devices(*host);
  ASSERT_TRUE(devices.ok()) << devices.error().message;
  // The id is the source's description, not its name testmic, and the exact text also proves that
  // no other device is listed.
  EXPECT_EQ(write_device_list(devices.value()).dump(),
            R"([{"id":"Test-Microphone","label":"Test-Microphone","isDefault":true}])");
  auto config = host->default_input_device()->default_input_config();
  ASSERT_TRUE(config.ok());
  EXPECT_EQ(config.value().sample_rate, kRate);
  EXPECT_EQ(config.value().channels, GetParam().channels);
  // Whatever the source's own format, the stream is opened with one that the capture reads.
  const auto format = config.value().format;
  EXPECT_TRUE(format == SampleFormat::I16 || format == SampleFormat::F32) << sample_format_name(format);
}

TEST_P(PrivateSoundServer, RecordsTwoSecondsOfTheToneInMono) {
  auto host = make_pulse_host();
  start_feed();
  auto buffer = std::make_shared<SampleBuffer>();
  auto capture = start_capture(host, std::string("Test-Microphone"), buffer);
  ASSERT_TRUE(capture.ok()) << capture.error().message;
  EXPECT_EQ(capture.value().sample_rate(), kRate);
  std::this_thread::sleep_for(2s);
  // The capture ends while the tone still flows; joining the feeder next makes fed_frames_ final
  // before it is compared.
  stop_capture(std::move(capture).value());
  stop_feed();

  std::vector<float> samples;
  {
    std::lock_guard lock(buffer->mutex);
    samples = buffer->samples;
  }
  // Never more frames than the source was given (nothing repeated), and at least a second of them.
  EXPECT_LE(samples.size(), fed_frames_.load());
  // Skip what arrived before the tone reached the source, then check level and pitch.
  std::size_t first = 0;
  while (first < samples.size() && std::abs(samples[first]) < 1e-3F) ++first;
  // Also keeps the one-second window below inside the samples.
  ASSERT_LT(first + kRate, samples.size());
  double sum_sq = 0;
  int crossings = 0;
  for (std::size_t i = first; i < first + kRate; ++i) {
    sum_sq += double(samples[i]) * samples[i];
    // A sine changes sign twice per cycle, so one second of 440 Hz gives about 880 crossings,
    // halved below to 440.
    if (i > first && (samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
  }
  const double amplitude = GetParam().channels == 1 ? 0.5 : 0.125;  // (s - s/2) / 2
  // A sine's RMS is its amplitude over √2: about 0.354 for mono and 0.088 for stereo, within 5 %.
  // Taking one stereo channel alone, or summing without halving, would miss this.
  EXPECT_NEAR(std::sqrt(sum_sq / kRate), amplitude / std::sqrt(2.0), amplitude * 0.05);
  EXPECT_NEAR(crossings / 2.0, kTone, 5.0);
}

INSTANTIATE_TEST_SUITE_P(Formats, PrivateSoundServer,
                         ::testing::Values(SourceSpec{"s16le", 1}, SourceSpec{"s16le", 2}, SourceSpec{"float32le", 1},
                                           SourceSpec{"float32le", 2}, SourceSpec{"s24-32le", 1},
                                           SourceSpec{"s32le", 2}, SourceSpec{"u8", 1}),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so s24-32le
                           // with one channel becomes s24_32le_1ch.
                           std::string name = info.param.format;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name + "_" + std::to_string(info.param.channels) + "ch";
                         });

// Needs no fixture, as nothing listens at the address. Listing must report an error with the fixed
// prefix, while starting without a chosen device must report that there is no default one.
TEST(NoSoundServer, ReportsTheLibrarysText) {
  ::setenv("PULSE_SERVER", "unix:/nonexistent/murtavine-no-server", 1);
  auto host = make_pulse_host();
  auto devices = list_input_devices(*host);
  ASSERT_FALSE(devices.ok());
  EXPECT_EQ(devices.error().code, "audioError");
  EXPECT_EQ(devices.error().message.rfind("Failed to enumerate input devices: ", 0), 0U);
  auto start = start_capture(host, std::nullopt, std::make_shared<SampleBuffer>());
  ASSERT_FALSE(start.ok());
  EXPECT_EQ(start.error().message, "No default input device available");
}

}  // namespace
}  // namespace murtavine::app::transcription
