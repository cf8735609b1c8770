/*
 * Turns a JSON print request into a page file on disk and a PrintJob that says which window shows
 * it. The reader checks the JSON against the record description, and prepare_print_job then makes
 * the folder, writes the page and derives its URL. A failing step ends the work with its error, so
 * a returned job names a file already written.
 */
#include "murtavine/app/printing/print_document.hpp"

#include <system_error>

#include "murtavine/app/printing/local_files.hpp"

namespace murtavine::app::printing {

// Field order counts as well as the keys: a request given as a JSON array is read by position in
// this order.
const Record<PrintDocumentRequest>& print_document_request_record() {
  static const Record<PrintDocumentRequest> r{"PrintDocumentRequest",
                                              {
                                                  field("html", &PrintDocumentRequest::html),
                                                  field("title", &PrintDocumentRequest::title),
                                                  field("selfPrint", &PrintDocumentRequest::self_print),
                                                  field("paperWidthPx", &PrintDocumentRequest::paper_width_px),
                                                  field("paperHeightPx", &PrintDocumentRequest::paper_height_px),
                                              }};
  return r;
}

Result<PrintDocumentRequest, ReadError> read_print_document_request(const nlohmann::json& value) {
  // Only an absent key gets the default. An explicit null stays and is refused, and an array goes
  // to the reader as it is, so it must hold all the fields.
  if (value.is_object() && !value.contains("selfPrint")) {
    nlohmann::json filled = value;
    filled["selfPrint"] = false;
    return read_record(print_document_request_record(), filled);
  }
  return read_record(print_document_request_record(), value);
}

shell::Result<std::string> file_url(const std::filesystem::path& path) {
  const std::string text = path.string();
  if (!path.is_absolute() || text.empty() || text.front() != '/') {
    return shell::Failure{std::string(kInvalidPrintFilePath) + text};
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    // No POSIX path can hold a zero byte, so it is an error here and never becomes %00.
    if (b == 0) return shell::Failure{std::string(kInvalidPrintFilePath) + text};
    const bool keep = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                      b == '.' || b == '_' || b == '~' || b == '/';
    if (keep) {
      url.push_back(ch);
    } else {
      url.push_back('%');
      // High half first: byte 0xC3 gives %C3. Working on the unsigned copy keeps both indexes
      // within 0 to 15 for bytes above 0x7F.
      url.push_back(kHex[b >> 4]);
      url.push_back(kHex[b & 0xF]);
    }
  }
  return url;
}

shell::Result<PrintJob> prepare_print_job(const shell::Paths& paths, const PrintDocumentRequest& request,
                                          std::uint64_t epoch_ms) {
  ASSIGN_OR_RETURN(auto data, paths.app_local_data_dir());
  const auto folder = data / kPrintFolderName;
  std::error_code ec;
  // An existing folder is no error here, so later jobs pass through.
  std::filesystem::create_directories(folder, ec);
  if (ec) return shell::Failure{ec.message()};

  // File name and window label share one stamp, so two jobs of one millisecond differ in both.
  const std::string stamp = unique_print_stamp(epoch_ms);
  const auto file = folder / (slugify_title(request.title) + "-" + stamp + ".html");
  RETURN_IF_ERROR(write_text_file(file, request.html));

  ASSIGN_OR_RETURN(auto url, file_url(file));
  return PrintJob{file, std::move(url), std::string(kPrintWindowLabelPrefix) + stamp, print_window_title(request.title),
                  request.self_print};
}

}  // namespace murtavine::app::printing
