// Multipart/form-data bodies for the program's uploads (chat attachments, file drops).
//
// The body is built whole in memory, lines end with CR LF, and every header parameter that
// comes from outside (file names, part names, content types) is escaped or replaced so that it
// can neither end a header line nor close its quoted string. The functions are pure except
// make_multipart_boundary, which draws from the operating system's secure random source.
//
// Typical use:
//   MultipartBody body(kChatAttachmentBoundaryPrefix);
//   body.add_file("file", file_name, content_type, bytes);
//   std::string bytes_to_send = body.finish();
//   send with header "Content-Type: " + body.content_type()
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace murtavine {

// Boundary prefixes: chat attachment upload and file drop.
inline constexpr std::string_view kChatAttachmentBoundaryPrefix = "murtavine-chat-attachment-";
inline constexpr std::string_view kMultipartBoundaryPrefix = "murtavine-";
// Content type of a file part whose given type is empty or unusable.
inline constexpr std::string_view kFallbackContentType = "application/octet-stream";
// Number of secure random bytes behind a boundary (written as twice as many hex digits).
inline constexpr std::size_t kBoundaryRandomBytes = 32;

// Replacement of one byte inside a quoted header parameter: CR/LF -> "_", '"' -> "\"", '\' -> "\\".
std::string escape_header_char(char c);
// The value made safe for a quoted header parameter (UTF-8 passes through unchanged).
std::string escape_header_value(std::string_view value);
// Trimmed content type, or "application/octet-stream" when empty or holding '"', CR or LF.
std::string sanitize_content_type(std::string_view content_type);
// prefix + 64 lowercase hex digits from 32 fresh secure random bytes.
std::string make_multipart_boundary(std::string_view prefix);
// "multipart/form-data; boundary=" + boundary.
std::string multipart_content_type(std::string_view boundary);

// Appends one text part: disposition with the escaped name, empty line, value bytes, CR LF.
void add_multipart_field(std::string& body, std::string_view boundary, std::string_view name, std::string_view value);
// Appends one file part: disposition with name and escaped filename, sanitized Content-Type,
// empty line, the bytes unchanged, CR LF.
void add_multipart_file(std::string& body, std::string_view boundary, std::string_view name, std::string_view file_name,
                        std::string_view content_type, std::span<const std::uint8_t> bytes);
void add_multipart_file(std::string& body, std::string_view boundary, std::string_view name, std::string_view file_name,
                        std::string_view content_type, std::string_view bytes);
// Appends the closing line "--" + boundary + "--" CR LF.
void finish_multipart(std::string& body, std::string_view boundary);

// Convenience builder holding a boundary and the body under construction.
class MultipartBody {
 public:
  // Draws a fresh boundary with the given prefix.
  explicit MultipartBody(std::string_view boundary_prefix);
  // Uses the boundary as given (tests that need fixed bytes).
  static MultipartBody with_boundary(std::string boundary);

  const std::string& boundary() const { return boundary_; }
  std::string content_type() const { return multipart_content_type(boundary_); }

  void add_field(std::string_view name, std::string_view value);
  void add_file(std::string_view name, std::string_view file_name, std::string_view content_type,
                std::span<const std::uint8_t> bytes);
  void add_file(std::string_view name, std::string_view file_name, std::string_view content_type,
                std::string_view bytes);
  // Closes the body and hands it over; the builder is empty afterwards.
  std::string finish();

 private:
  struct FixedBoundary {};
  MultipartBody(FixedBoundary, std::string boundary);
  std::string boundary_;
  std::string body_;
};

}  // namespace murtavine
