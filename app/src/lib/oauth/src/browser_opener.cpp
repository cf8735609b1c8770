#include "murtavine/app/oauth/browser_opener.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include <gio/gio.h>

#include "murtavine/app/oauth/sign_in.hpp"
#include "murtavine/client/url.hpp"

extern char** environ;

namespace murtavine::app::oauth {
namespace {

constexpr auto kLauncherPoll = std::chrono::milliseconds(10);

std::string os_error_text(int err) { return std::strerror(err); }

// The desktop's default handler for the URL's scheme.
Result<void, std::string> gio_default_opener(const std::string& url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error) != FALSE) return {};
  std::string text = error != nullptr && error->message != nullptr ? error->message : "no handler for the URL";
  if (error != nullptr) g_error_free(error);
  return text;
}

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

std::string powershell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

bool run_launcher(const std::string& program, const std::vector<std::string>& args,
                  std::vector<std::string>& attempts) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    attempts.push_back(program + " failed: " + os_error_text(rc));
    return false;
  }

  const auto deadline = std::chrono::steady_clock::now() + kLauncherSettleTime;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
      attempts.push_back(program + " exited with status " + exit_status_text(status));
      return false;
    }
    if (done < 0 && errno != EINTR) {
      attempts.push_back(program + " failed: " + os_error_text(errno));
      return false;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      // Still running: it has become the browser. Reap it whenever it ends.
      std::thread([pid] {
        int ignored = 0;
        while (waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
        }
      }).detach();
      return true;
    }
    std::this_thread::sleep_for(kLauncherPoll);
  }
}

Result<void> open_in_browser(std::string_view label, const std::string& url, const SystemOpener& system_opener) {
  const auto parsed = url::parse(url);
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https")) {
    return backend_error("Refused to open " + std::string(label) +
                         " sign-in URL: only http and https addresses are opened");
  }
  // The serialised form: no white space or control characters reach a launcher.
  const std::string target = parsed->href();

  std::vector<std::string> attempts;
  const SignInSettings settings = sign_in_settings();
  const auto opened = settings.system_opener ? settings.system_opener(target)
                      : system_opener        ? system_opener(target)
                                             : gio_default_opener(target);
  if (opened) return {};
  attempts.push_back("system opener failed: " + opened.error());

  if (run_launcher("wslview", {target}, attempts)) return {};
  if (run_launcher("xdg-open", {target}, attempts)) return {};
  if (run_launcher("gio", {"open", target}, attempts)) return {};
  if (run_launcher("explorer.exe", {target}, attempts)) return {};
  if (run_launcher("powershell.exe", {"-NoProfile", "-Command", "Start-Process " + powershell_quote(target)},
                   attempts)) {
    return {};
  }

  std::string joined;
  for (std::size_t i = 0; i < attempts.size(); ++i) {
    if (i > 0) joined += "; ";
    joined += attempts[i];
  }
  return backend_error("Failed to open browser for " + std::string(label) + " sign-in. Open this URL manually: " + url +
                       ". Launch attempts: " + joined);
}

}  // namespace murtavine::app::oauth
