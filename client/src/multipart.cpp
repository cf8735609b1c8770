/*
 * Builds a multipart/form-data body in one string. Each part opens with the boundary line, then
 * come its headers, a blank line, the content and a line break; a last boundary with two more
 * dashes ends the body. MultipartBody holds the boundary and the growing string and passes them to
 * the free functions. The content type sent with the body must name the same boundary, and finish
 * comes after the last part.
 */
#include "murtavine/client/multipart.hpp"

#include "murtavine/client/text.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <utility>

namespace murtavine {
namespace {

constexpr std::string_view kCrLf = "\r\n";

void fill_secure_random(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  // getrandom may fill only part of the buffer or be interrupted by a signal, so it is repeated
  // from done on.
  while (done < out.size()) {
    const ssize_t got = getrandom(out.data() + done, out.size() - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // No secure randomness means no safe boundary; like an exhausted allocation, stop.
      std::abort();
    }
    done += static_cast<std::size_t>(got);
  }
}

void append_disposition(std::string& body, std::string_view boundary, std::string_view name) {
  body.append("--").append(boundary).append(kCrLf);
  // Leaves the line without its line break, so that add_multipart_file can still put the filename
  // on it.
  body.append("Content-Disposition: form-data; name=\"").append(escape_header_value(name)).append("\"");
}

}  // namespace

std::string escape_header_char(char c) {
  switch (c) {
    case '\r':
    case '\n':
      return "_";
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    default:
      return std::string(1, c);
  }
}

// A raw quote would end the quoted value and a line break the header line: a"b becomes a\"b, and
// CR LF becomes two underscores.
std::string escape_header_value(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    switch (c) {
      case '\r':
      case '\n':
      case '"':
      case '\\':
        out += escape_header_char(c);
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string sanitize_content_type(std::string_view content_type) {
  const std::string_view trimmed = text::trim_unicode(content_type);
  // Blank content types and those with a quote or line break fall back, since this text goes into
  // a header unescaped.
  if (trimmed.empty() || trimmed.find_first_of("\"\r\n") != std::string_view::npos) {
    return std::string(kFallbackContentType);
  }
  return std::string(trimmed);
}

std::string make_multipart_boundary(std::string_view prefix) {
  std::array<std::uint8_t, kBoundaryRandomBytes> random{};
  fill_secure_random(random);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string boundary(prefix);
  boundary.reserve(prefix.size() + 2 * random.size());
  // Each byte gives two digits, high half first: 0xA7 becomes a7.
  for (const std::uint8_t byte : random) {
    boundary += kHex[byte >> 4];
    boundary += kHex[byte & 0x0F];
  }
  return boundary;
}

std::string multipart_content_type(std::string_view boundary) {
  return "multipart/form-data; boundary=" + std::string(boundary);
}

void add_multipart_field(std::string& body, std::string_view boundary, std::string_view name, std::string_view value) {
  append_disposition(body, boundary, name);
  // The first line break ends the disposition line, the second is the blank line before the value.
  // The value goes in unchanged, so it must not contain the boundary line.
  body.append(kCrLf).append(kCrLf).append(value).append(kCrLf);
}

void add_multipart_file(std::string& body, std::string_view boundary, std::string_view name, std::string_view file_name,
                        std::string_view content_type, std::string_view bytes) {
  append_disposition(body, boundary, name);
  body.append("; filename=\"").append(escape_header_value(file_name)).append("\"").append(kCrLf);
  body.append("Content-Type: ").append(sanitize_content_type(content_type)).append(kCrLf);
  body.append(kCrLf).append(bytes).append(kCrLf);
}

void add_multipart_file(std::string& body, std::string_view boundary, std::string_view name, std::string_view file_name,
                        std::string_view content_type, std::span<const std::uint8_t> bytes) {
  add_multipart_file(body, boundary, name, file_name, content_type,
                     std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void finish_multipart(std::string& body, std::string_view boundary) {
  body.append("--").append(boundary).append("--").append(kCrLf);
}

MultipartBody::MultipartBody(std::string_view boundary_prefix) : boundary_(make_multipart_boundary(boundary_prefix)) {}

MultipartBody::MultipartBody(FixedBoundary, std::string boundary) : boundary_(std::move(boundary)) {}

// Uses the given boundary as it stands, so the caller answers for it not occurring in the parts.
MultipartBody MultipartBody::with_boundary(std::string boundary) {
  return MultipartBody(FixedBoundary{}, std::move(boundary));
}

void MultipartBody::add_field(std::string_view name, std::string_view value) {
  add_multipart_field(body_, boundary_, name, value);
}

void MultipartBody::add_file(std::string_view name, std::string_view file_name, std::string_view content_type,
                             std::span<const std::uint8_t> bytes) {
  add_multipart_file(body_, boundary_, name, file_name, content_type, bytes);
}

void MultipartBody::add_file(std::string_view name, std::string_view file_name, std::string_view content_type,
                             std::string_view bytes) {
  add_multipart_file(body_, boundary_, name, file_name, content_type, bytes);
}

std::string MultipartBody::finish() {
  finish_multipart(body_, boundary_);
  // Leaves body_ empty but boundary_ as it was, so parts added later start a new body under the
  // same boundary.
  return std::exchange(body_, std::string());
}

}  // namespace murtavine
