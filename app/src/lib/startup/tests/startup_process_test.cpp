#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

struct Outcome {
  int status = -1;
  std::string output;
};

// Runs the program through the shell with `env` prepended; bounded by timeout(1).
Outcome run_program(const std::string& env) {
  const std::string cmd = env + " timeout 20 " + MURTAVINE_PROGRAM + " 2>&1";
  Outcome out;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 512> buf{};
  while (fgets(buf.data(), buf.size(), pipe)) out.output += buf.data();
  const int rc = pclose(pipe);
  out.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

// The display is unusable on purpose: a window (or GTK) touched before the settings check would
// fail with another text.
TEST(StartupProcess, BadBaseUrlEndsWith101BeforeAnyWindow) {
  auto out =
      run_program("env -u MURTAVINE_API_BASE_URL API_BASE_URL='ftp://example.test' DISPLAY=:9999 WAYLAND_DISPLAY=");
  EXPECT_EQ(out.status, 101);
  EXPECT_EQ(out.output,
            "failed to initialize Murtavine service: MurtavineError { code: \"backend_error\", message: "
            "\"API_BASE_URL/MURTAVINE_API_BASE_URL must start with http:// or https://\", status: None }\n");
}

TEST(StartupProcess, NoDisplayIsAnApplicationFailureWith101) {
  auto out = run_program("env -u API_BASE_URL -u MURTAVINE_API_BASE_URL DISPLAY=:9999 WAYLAND_DISPLAY=");
  EXPECT_EQ(out.status, 101);
  EXPECT_NE(out.output.find("error while running the Murtavine application: "), std::string::npos) << out.output;
}

// True once a window of process `pid` is on the display (xdotool reads _NET_WM_PID).
bool has_window(pid_t pid) {
  const std::string cmd = "xdotool search --onlyvisible --pid " + std::to_string(pid) + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// The program started with one argument: a link whose bytes are not UTF-8 is ignored and the
// program shows its window instead of aborting. Needs the test display.
TEST(StartupProcess, StartUpLinkThatIsNotUtf8IsIgnored) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (scripts/with-test-env)";
  for (const std::string link :
       {"murtavine://\xff\xfe/x", "murtavine://a/\x80", "murtavine://a/\xc0\xaf", "murtavine://a/\xed\xa0\x80"}) {
    std::string program = MURTAVINE_PROGRAM;
    std::string arg = link;
    char* argv[] = {program.data(), arg.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);

    int status = 0;
    bool exited = false, shown = false;
    for (int i = 0; i < 600 && !exited && !shown; ++i) {  // bounded: 60 s
      exited = waitpid(pid, &status, WNOHANG) == pid;
      if (!exited) shown = has_window(pid);
      if (!exited && !shown) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!exited) {
      kill(pid, SIGTERM);
      waitpid(pid, &status, 0);
    }
    EXPECT_FALSE(exited) << "the program ended by itself with status " << status << " for a link of " << link.size()
                         << " bytes";
    EXPECT_TRUE(shown) << "no window";
  }
}

}  // namespace
