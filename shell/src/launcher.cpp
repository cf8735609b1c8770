/*
 * Starts helper programs and hands URLs to the desktop's default handler. A started program is
 * watched for a limited time: exit code 0 within it is success, another ending is a failure with
 * the status in its text, and a program still running at the deadline counts as handed over.
 */
#include "murtavine/shell/launcher.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#include <gio/gio.h>

extern char** environ;

namespace murtavine::shell {
namespace {

constexpr auto kExitPoll = std::chrono::milliseconds(10);

std::string exit_status_text(int status) {
  if (WIFEXITED(status)) {
    const auto code = static_cast<std::int32_t>(WEXITSTATUS(status));
    if (code < 0) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%x", static_cast<std::uint32_t>(code));
      return std::string("exit code: 0x") + hex;
    }
    return "exit code: " + std::to_string(code);
  }
  if (WIFSIGNALED(status)) return "signal: " + std::to_string(WTERMSIG(status));
  return "unknown status " + std::to_string(status);
}

}  // namespace

Result<void> run_until_handed_over(const std::vector<std::string>& args, std::chrono::milliseconds hand_over) {
  if (args.empty()) return Failure{"nothing to start"};
  const std::string& program = args.front();
  // The pointers borrow from args, which outlives the spawn call; the list must end with a null
  // pointer.
  std::vector<char*> argv;
  argv.reserve(args.size());
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // Searches PATH for the program and returns the error number directly, so rc and not errno is
  // turned into text.
  const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return Failure{program + " failed: " + std::strerror(rc)};

  const auto deadline = std::chrono::steady_clock::now() + hand_over;
  for (;;) {
    int status = 0;
    // WNOHANG makes this return 0 while the child runs. The child is checked before the deadline,
    // so even a zero hand_over looks once.
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
      return Failure{program + " exited with status " + exit_status_text(status)};
    }
    if (done < 0 && errno != EINTR) return Failure{program + " failed: " + std::strerror(errno)};
    if (std::chrono::steady_clock::now() >= deadline) {
      // An exited child stays a zombie until someone waits for it, so a detached thread does that
      // without holding up the caller. It captures pid by value because this frame is gone by
      // then.
      std::thread([pid] {
        int ignored = 0;
        while (waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
        }
      }).detach();
      return {};
    }
    std::this_thread::sleep_for(kExitPoll);
  }
}

Result<void> open_with_default_handler(const std::string& url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error) != FALSE) return {};
  // The message is copied before the GError that owns it is freed.
  std::string text = error != nullptr && error->message != nullptr ? error->message : "no handler for the URL";
  if (error != nullptr) g_error_free(error);
  return Failure{std::move(text)};
}

}  // namespace murtavine::shell
