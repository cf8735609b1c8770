#pragma once
// Where the print command's windows come from: the application's print host.
#include <memory>

#include "murtavine/shell/app.hpp"
#include "murtavine/shell/print_windows.hpp"

namespace murtavine::app::printing {

using shell::PrintHost;
using shell::watch_print_window;
using shell::WatchEnd;
using shell::WatchHooks;
using shell::WatchTiming;

// The application's print host: the one it manages, else a GTK host made (and managed) on first
// use. Main thread.
std::shared_ptr<PrintHost> print_host(const shell::AppHandle& app);

}  // namespace murtavine::app::printing
