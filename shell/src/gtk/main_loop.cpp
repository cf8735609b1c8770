#include "gtk/main_loop.hpp"

#include <glib.h>

#include <cstdio>
#include <exception>

namespace murtavine::shell::gtk {
namespace {

// An exception must not unwind through GLib's C frames (that aborts the program): a task that
// throws is reported and the loop goes on.
gboolean run_posted(gpointer data) {
  try {
    (*static_cast<std::function<void()>*>(data))();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "a main-loop task failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "a main-loop task failed\n");
  }
  return G_SOURCE_REMOVE;
}
void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void post_to_main_loop(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(fn)), free_posted);
}

}  // namespace murtavine::shell::gtk
