#pragma once
// Work handed to the GLib main loop from any thread.
#include <functional>

namespace murtavine::shell::gtk {

// Runs `fn` on the main loop, in the order posted; a task that throws is reported and skipped.
void post_to_main_loop(std::function<void()> fn);

}  // namespace murtavine::shell::gtk
