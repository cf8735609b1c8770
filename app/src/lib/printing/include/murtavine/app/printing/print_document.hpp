#pragma once
// A print job: its request, and the file, window label and title it gets on this machine.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "murtavine/client/record.hpp"
#include "murtavine/shell/paths.hpp"
#include "murtavine/shell/print_windows.hpp"
#include "murtavine/shell/result.hpp"

namespace murtavine::app::printing {

struct PrintDocumentRequest {
  std::string html;
  std::string title;
  bool self_print = false;                // "selfPrint": missing means false, null is refused
  std::optional<double> paper_width_px;   // accepted, not used for the print
  std::optional<double> paper_height_px;  // accepted, not used for the print
};
const Record<PrintDocumentRequest>& print_document_request_record();
// The record with its one defaulted field: a missing "selfPrint" reads as false.
Result<PrintDocumentRequest, ReadError> read_print_document_request(const nlohmann::json& value);

inline constexpr std::string_view kPrintFolderName = "print";
inline constexpr std::string_view kPrintWindowLabelPrefix = "murtavine-print-";
using shell::kPrintWindowHeight;
using shell::kPrintWindowWidth;
inline constexpr std::string_view kInvalidPrintFilePath = "invalid print file path: ";

// Its url is the file's URL, its label "murtavine-print-" + the job's stamp.
using shell::PrintJob;

// The file URL of an absolute path, every byte but A-Z a-z 0-9 - . _ ~ / percent-encoded.
shell::Result<std::string> file_url(const std::filesystem::path& path);

// Writes the page into the print folder under the local data folder (created as needed) and
// names the job. The stamp is the job's milliseconds, made unique within the process, so two
// jobs of one millisecond keep their own file and window. Failures carry the plain texts the
// page shows: the path service's, the operating system's, or "invalid print file path: ...".
shell::Result<PrintJob> prepare_print_job(const shell::Paths& paths, const PrintDocumentRequest& request,
                                          std::uint64_t epoch_ms);

}  // namespace murtavine::app::printing
