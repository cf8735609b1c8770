#pragma once
// The chain of openers that hands a sign-in URL to the system browser.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "murtavine/client/error.hpp"

namespace murtavine::app::oauth {

// A launcher that has not exited by then is taken to run the browser in the foreground: the
// URL counts as handed over and the process is reaped in the background.
inline constexpr std::chrono::milliseconds kLauncherSettleTime = std::chrono::seconds(15);

// The operating system's default URL handler; fails with the handler's description.
using SystemOpener = std::function<Result<void, std::string>(const std::string& url)>;

// Opens an http(s) URL in the system browser through the chain of openers; any other scheme
// is refused before anything runs. `system_opener` is the first way tried (empty: the
// desktop's default handler), then each launcher in turn.
Result<void> open_in_browser(std::string_view label, const std::string& url, const SystemOpener& system_opener = {});

// The PowerShell literal of a URL: single quotes around it, inner single quotes doubled.
std::string powershell_quote(std::string_view text);

}  // namespace murtavine::app::oauth
