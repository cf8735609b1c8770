#pragma once
// Saving a document's text to a local file, and the naming of print jobs.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "murtavine/client/record.hpp"
#include "murtavine/shell/app.hpp"

namespace murtavine::app::printing {

// ---- saving ----------------------------------------------------------------------------------

struct SaveTextFileRequest {
  std::string contents;
  std::string extension;
  std::string filename;
};
const Record<SaveTextFileRequest>& murtavine_record(const SaveTextFileRequest*);

inline constexpr std::string_view kSaveDialogTitle = "Save file";
inline constexpr std::string_view kChooseLocalPath = "Choose a local file path to save this document.";
inline constexpr std::size_t kSaveNameMaxChars = 120;

// The dialog's proposed name: cleaned file name, else "document" (plus the extension).
std::string default_save_file_name(std::string_view filename, std::string_view extension);
// The dialog's file-type filter for the extension, if it has one.
std::optional<shell::FileFilter> save_filter(std::string_view extension);
// Writes the text to the file the path names, through symbolic links: whole, by a temporary file
// beside it renamed over it with the file's mode and owner, or in place where a rename would lose
// something (other hard links, a special file) or no file can be made beside it. Temporary files
// that interrupted saves left in that folder are removed. The error is the operating system's text.
shell::Result<void> write_text_file(const std::filesystem::path& target, std::string_view contents);

// ---- print jobs ------------------------------------------------------------------------------

inline constexpr std::size_t kPrintSlugMaxChars = 80;
// The slug of a job title: ASCII letters, digits and "_" kept, everything else "-", trimmed of
// "-", "document" when empty, at most 80 characters.
std::string slugify_title(std::string_view title);
// The window title of a job: the title trimmed, or "Document".
std::string print_window_title(std::string_view title);
// A job's stamp: the milliseconds since the epoch, with a sequence number added when an earlier
// job of this process took the same millisecond, so that two jobs never share a file or label.
std::string unique_print_stamp(std::uint64_t epoch_ms);

}  // namespace murtavine::app::printing
