#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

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

}  // namespace
