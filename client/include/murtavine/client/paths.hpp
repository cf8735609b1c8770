#pragma once
// Path helpers: percent-encoding of path segments, scoped paths and identifiers.

#include <string>
#include <string_view>

#include "murtavine/client/error.hpp"

namespace murtavine {

/// Percent-encodes one path segment: keeps A-Z a-z 0-9 - . _ ~, every other byte as %XX.
std::string encode_path_segment(std::string_view text);
/// Encodes each "/"-separated piece with encode_path_segment; empty pieces are kept.
std::string encode_path(std::string_view path);
/// Checks and normalises a relative knowledge path ("invalid_path" on an absolute path or dot segment).
Result<std::string> normalize_scoped_path(std::string_view path);
/// An identifier as one encoded path segment; refuses "", "." and ".." (invalid_path) and control characters.
Result<std::string> path_id(std::string_view id);
/// True when the text holds a byte below 0x20 or 0x7F.
bool has_control_char(std::string_view text) noexcept;

}  // namespace murtavine
