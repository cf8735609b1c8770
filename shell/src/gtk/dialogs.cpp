/*
 * Shows GTK dialogs that return to the caller at once and hand the answer to a callback later.
 * Each function moves its callback to the heap and passes the pointer to a response handler, which
 * calls it, deletes it and then lets the dialog go. The callback therefore runs while its dialog
 * still exists.
 */
#include "gtk/dialogs.hpp"

#include "murtavine/shell/main_thread.hpp"

namespace murtavine::shell::gtk {

void show_save_dialog(GtkWindow* parent, SaveDialogOptions options,
                      std::function<void(std::optional<std::filesystem::path>)> done) {
  assert_main_thread();
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(options.title.empty() ? "Save" : options.title.c_str(),
                                                              parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  auto* fc = GTK_FILE_CHOOSER(chooser);
  // GTK itself asks before an existing file is chosen, so an accepted path may name a file the
  // user agreed to replace.
  gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  if (!options.default_name.empty()) gtk_file_chooser_set_current_name(fc, options.default_name.c_str());
  if (options.default_folder) gtk_file_chooser_set_current_folder(fc, options.default_folder->c_str());
  for (const auto& f : options.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    // An extension is given without its dot: "pdf" becomes the pattern "*.pdf". The chooser takes
    // over the filter when it is added, so nothing here releases it.
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(fc, filter);
  }
  // The callback must outlive this function, which returns before the user answers. The response
  // handler owns it from here on.
  auto* cb = new std::function<void(std::optional<std::filesystem::path>)>(std::move(done));
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     auto* fn = static_cast<std::function<void(std::optional<std::filesystem::path>)>*>(data);
                     std::optional<std::filesystem::path> result;
                     // Any other response, such as cancel or closing the dialog, leaves the result
                     // as nullopt.
                     if (response == GTK_RESPONSE_ACCEPT) {
                       // A choice with no local path (a remote location) is no cancel: it comes
                       // back as an empty path, which callers refuse as not local.
                       result = std::filesystem::path();
                       // GTK returns a newly allocated string, or null for a location without a
                       // local path. The path copies the text before it is freed.
                       if (char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                         result = std::filesystem::path(file);
                         g_free(file);
                       }
                     }
                     (*fn)(result);
                     delete fn;
                     g_object_unref(dialog);  // the reference the dialog was made with
                   }),
                   cb);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void show_message_dialog(const std::string& title, const std::string& text, MessageKind kind,
                         std::function<void()> done) {
  assert_main_thread();
  const GtkMessageType type = kind == MessageKind::Error     ? GTK_MESSAGE_ERROR
                              : kind == MessageKind::Warning ? GTK_MESSAGE_WARNING
                                                             : GTK_MESSAGE_INFO;
  // The text goes through "%s" because GTK reads this argument as a printf format: a message such
  // as "100% done" would otherwise be misread.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  auto* cb = new std::function<void()>(std::move(done));
  // The response code is ignored: OK and closing the dialog both count as having seen the message,
  // so done runs either way.
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint, gpointer data) {
                     auto* fn = static_cast<std::function<void()>*>(data);
                     (*fn)();
                     delete fn;
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   cb);
  gtk_widget_show(dialog);
}

void show_confirm_dialog(const std::string& title, const std::string& text, std::function<void(bool)> done) {
  assert_main_thread();
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_OK_CANCEL,
                                             "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  auto* cb = new std::function<void(bool)>(std::move(done));
  // Only OK gives true. Cancel, Escape or closing the window gives false, so a caller can treat
  // false as no consent.
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     auto* fn = static_cast<std::function<void(bool)>*>(data);
                     (*fn)(response == GTK_RESPONSE_OK);
                     delete fn;
                     // A toplevel widget is held by GTK itself, so it has to be destroyed;
                     // dropping a reference as for the native chooser would not remove it.
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   cb);
  gtk_widget_show(dialog);
}

}  // namespace murtavine::shell::gtk
