#pragma once
// Program start-up and the main window's set-up step.
#include <string>
#include <string_view>
#include <vector>

#include "murtavine/shell/app.hpp"
#include "murtavine/shell/assets.hpp"

namespace murtavine::app::startup {

// The deep link that brings the main window forward.
inline constexpr std::string_view kGoogleConnectedLink = "murtavine://integrations/google/connected";
inline constexpr int kStartupFailureStatus = 101;

// The embedded web build (generated at build time).
const shell::AssetTable& embedded_assets();

// Starts the program and never returns; failures end the process with status 101.
[[noreturn]] void run(std::vector<std::string> args);
// Called once by the shell after the main window exists; always succeeds.
void setup_app(const shell::AppHandle& app);
// The deep-link listener: payload is a JSON list of URLs.
void handle_deep_link(const shell::AppHandle& app, std::string_view payload);
// Unminimizes, shows and focuses "main"; missing window or failures are ignored.
using shell::focus_main_window;

}  // namespace murtavine::app::startup
