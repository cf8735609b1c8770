#pragma once
// Print windows on GTK + WebKitGTK: a top-level window with a webview of its own, outside the
// application's window list, so it never gets the command bridge or a shell service.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "murtavine/shell/print_windows.hpp"

namespace murtavine::shell {

class GtkPrintHost final : public PrintHost {
 public:
  struct Options {
    // Test use: print each job without a dialog into "<label>.pdf" in this folder.
    std::optional<std::filesystem::path> pdf_folder;
    WatchTiming timing;
    // Main thread, after each print request ended: the window's label and whether it printed.
    std::function<void(const std::string& label, bool printed)> on_print_finished;
  };

  // GTK must be initialised; everything of the host is used on the GTK main thread.
  explicit GtkPrintHost(Options options);
  GtkPrintHost();
  ~GtkPrintHost() override;  // closes its windows and joins its watches
  GtkPrintHost(const GtkPrintHost&) = delete;
  GtkPrintHost& operator=(const GtkPrintHost&) = delete;

  Result<void> open(const PrintJob& job) override;
  // Labels of the print windows still open.
  std::vector<std::string> open_labels() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace murtavine::shell
