#pragma once
// UTF-8 text helpers shared by the client.

#include <string>
#include <string_view>

namespace murtavine::text {

/// True for a code point with the Unicode White_Space property.
bool is_unicode_white_space(char32_t c) noexcept;
/// Removes Unicode White_Space from both ends of UTF-8 text (invalid bytes are not space).
std::string_view trim_unicode(std::string_view s) noexcept;
/// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view s) noexcept;
/// Replaces each maximal invalid UTF-8 subsequence with U+FFFD.
std::string to_utf8_lossy(std::string_view s);
/// The text in double quotes, with quotes, backslashes and control characters escaped.
std::string debug_quote(std::string_view s);

}  // namespace murtavine::text
