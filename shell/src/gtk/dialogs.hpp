#pragma once
// Native dialogs. Each shows without blocking; `done` runs on the main thread once it is answered.
#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "murtavine/shell/app.hpp"

namespace murtavine::shell::gtk {

// A cancel gives nullopt; a chosen location without a local path gives an empty path.
void show_save_dialog(GtkWindow* parent, SaveDialogOptions options,
                      std::function<void(std::optional<std::filesystem::path>)> done);
void show_message_dialog(const std::string& title, const std::string& text, MessageKind kind,
                         std::function<void()> done);
void show_confirm_dialog(const std::string& title, const std::string& text, std::function<void(bool)> done);

}  // namespace murtavine::shell::gtk
