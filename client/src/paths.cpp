/*
 * Turns caller-supplied names and paths into text that can go into a request URL.
 * normalize_scoped_path cleans a relative path and leaves it unescaped, while encode_path and
 * encode_path_segment do the percent-encoding. path_id is the checked route for a single
 * identifier: it refuses bad ones, then encodes the rest.
 */
#include "murtavine/client/paths.hpp"

#include <vector>

#include "murtavine/client/request.hpp"
#include "murtavine/client/text.hpp"

namespace murtavine {

namespace {
bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}
constexpr std::string_view kAbsolutePath = "Absolute paths are not allowed";
constexpr std::string_view kDotSegment = "Dot path segments are not allowed";
constexpr std::string_view kInvalidIdentifier = "Invalid identifier";
}  // namespace

std::string encode_path_segment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (is_unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      // '%' is not unreserved, so text that is already escaped gets escaped again: "%20" becomes
      // "%2520".
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string encode_path(std::string_view path) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    const auto slash = path.find('/', start);
    out += encode_path_segment(
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    out += '/';
    start = slash + 1;
  }
  return out;
}

Result<std::string> normalize_scoped_path(std::string_view path) {
  const auto trimmed = text::trim_unicode(path);
  if (!trimmed.empty() && trimmed.front() == '/') return invalid_path(std::string(kAbsolutePath));
  std::string out;
  std::size_t start = 0;
  // The bound is <= because the last piece sets start to size + 1, which ends the loop. "a//b/"
  // gives the pieces "a", "", "b" and "", so "a/b"; blank input gives an empty path.
  while (start <= trimmed.size()) {
    auto slash = trimmed.find('/', start);
    if (slash == std::string_view::npos) slash = trimmed.size();
    const auto piece = text::trim_unicode(trimmed.substr(start, slash - start));
    if (piece == "." || piece == "..") return invalid_path(std::string(kDotSegment));
    if (!piece.empty()) {
      if (!out.empty()) out += '/';
      out.append(piece);
    }
    start = slash + 1;
  }
  return out;
}

bool has_control_char(std::string_view text) noexcept {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

Result<std::string> path_id(std::string_view id) {
  // Encoding leaves dots alone and URL parsing resolves dot segments, so these ids are refused
  // before they reach a path.
  if (id.empty() || id == "." || id == "..") return invalid_path(std::string(kInvalidIdentifier));
  if (has_control_char(id)) {
    return backend_error(std::string(kRequestFailedPrefix) + "builder error: identifier holds a control character");
  }
  return encode_path_segment(id);
}

}  // namespace murtavine
