#pragma once
// Starting a helper program (a URL opener) and learning whether it took its work, and handing a
// URL to the desktop's default handler.
#include <chrono>
#include <string>
#include <vector>

#include "murtavine/shell/result.hpp"

namespace murtavine::shell {

// Starts argv (argv[0] looked up on PATH; never through a shell), output discarded, and waits
// until it exits or `hand_over` passes. Fails with "{program} failed: {err}" when it cannot be
// started and "{program} exited with status exit code: {n}" on a status other than 0. One still
// running at `hand_over` has taken over (a browser in the foreground) and counts as success; it
// is reaped in the background. Blocks the calling thread; any thread.
Result<void> run_until_handed_over(const std::vector<std::string>& argv, std::chrono::milliseconds hand_over);

// Hands `url` to the desktop's default handler for its scheme (through GIO); fails with the
// handler's description. Any thread.
Result<void> open_with_default_handler(const std::string& url);

}  // namespace murtavine::shell
