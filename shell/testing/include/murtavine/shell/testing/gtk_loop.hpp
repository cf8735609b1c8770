#pragma once
// For tests of real GTK windows: running the main loop until a condition holds, finding a window
// by its title, cancelling dialogs that should not be there, reading a printed PDF's text.
#include <gtk/gtk.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

namespace murtavine::shell::testing {

// Every wait of these tests is bounded by this.
inline constexpr auto kWaitLimit = std::chrono::seconds(30);

// Runs the GLib main loop on this (the GTK) thread until `done` holds or the limit passes.
template <class Pred>
bool pump_until(Pred done, std::chrono::milliseconds limit = kWaitLimit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}
inline void pump_for(std::chrono::milliseconds d) {
  pump_until([] { return false; }, d);
}

inline std::string pdf_text(const std::filesystem::path& pdf) {
  const std::string command = "pdftotext -q '" + pdf.string() + "' -";
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    std::array<char, 4096> buf{};
    std::size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    ::pclose(p);
  }
  return out;
}

inline GtkWindow* toplevel_titled(const std::string& title) {
  GtkWindow* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    auto* w = GTK_WINDOW(l->data);
    const char* t = gtk_window_get_title(w);
    if (t && title == t && gtk_widget_get_visible(GTK_WIDGET(w))) found = w;
  }
  g_list_free(all);
  return found;
}

// A timeout source: a dialog that opens during a test (a print dialog that should not be there)
// is counted in the int `count` points to and cancelled, so that the fault fails the test
// instead of blocking it.
inline gboolean cancel_stray_dialogs(gpointer count) {
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    if (GTK_IS_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
      ++*static_cast<int*>(count);
      gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_CANCEL);
    }
  }
  g_list_free(all);
  return G_SOURCE_CONTINUE;
}

}  // namespace murtavine::shell::testing
