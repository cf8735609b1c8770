#pragma once
// The chain of openers that hands a sign-in URL to the system browser.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "murtavine/client/error.hpp"

namespace murtavine::app::oauth {

// A launcher that has not exited by then is taken to run the browser in the foreground: the
// URL counts as handed over and the process is reaped in the background.
inline constexpr std::chrono::milliseconds kLauncherSettleTime = std::chrono::seconds(15);

// The operating system's default URL handler; fails with the handler's description.
using SystemOpener = std::function<Result<void, std::string>(const std::string& url)>;

// Runs `program` (looked up on PATH, never through a shell) with `args`, output discarded;
// true on exit status 0, otherwise false with one text appended to `attempts`.
bool run_launcher(const std::string& program, const std::vector<std::string>& args, std::vector<std::string>& attempts);

// Opens an http(s) URL in the system browser through the chain of openers; any other scheme
// is refused before anything runs. `system_opener` is the first way tried (empty: the
// desktop's default handler through GIO).
Result<void> open_in_browser(std::string_view label, const std::string& url, const SystemOpener& system_opener = {});

// The PowerShell literal of a URL: single quotes around it, inner single quotes doubled.
std::string powershell_quote(std::string_view text);

}  // namespace murtavine::app::oauth
