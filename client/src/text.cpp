/*
 * Trims, validates, repairs and quotes UTF-8 text. decode_at is the shared core: trim_unicode,
 * is_valid_utf8 and to_utf8_lossy walk a string by the length it reports. That length is at least
 * 1 even for malformed input, so the lossy loop moves on past bad bytes. debug_quote works on
 * single bytes without decoding.
 */
#include "murtavine/client/text.hpp"

#include <cstdint>
#include <optional>

namespace murtavine::text {
namespace {

// Decodes one well-formed UTF-8 sequence at s[i]; nullopt when malformed. `len` gets its length.
std::optional<char32_t> decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    len = 1;
    return b0;
  }
  std::size_t n = 0;
  char32_t cp = 0;
  // The second byte has a narrower range after some lead bytes: E0 and F0 rule out overlong forms,
  // ED rules out surrogates and F4 rules out values above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    len = 1;
    return std::nullopt;
  }
  std::size_t k = 1;
  for (; k < n; ++k) {
    if (i + k >= s.size()) break;
    const auto b = static_cast<unsigned char>(s[i + k]);
    const unsigned char l = (k == 1) ? lo : 0x80;
    const unsigned char h = (k == 1) ? hi : 0xBF;
    if (b < l || b > h) break;
    cp = (cp << 6) | (b & 0x3F);
  }
  // For E2 82 followed by "x", k stops at 2, so to_utf8_lossy writes one U+FFFD for both bytes and
  // "x" is decoded on its own.
  if (k < n) {
    len = k;  // maximal invalid subsequence
    return std::nullopt;
  }
  len = n;
  return cp;
}

}  // namespace

bool is_unicode_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode(std::string_view s) noexcept {
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t len = 0;
    auto cp = decode_at(s, start, len);
    if (!cp || !is_unicode_white_space(*cp)) break;
    start += len;
  }
  std::size_t end = s.size();
  while (end > start) {
    // Step back to the start of the last code point.
    std::size_t back = end - 1;
    while (back > start && (static_cast<unsigned char>(s[back]) & 0xC0) == 0x80 && end - back < 4) --back;
    std::size_t len = 0;
    auto cp = decode_at(s, back, len);
    // The length test catches stray continuation bytes. In "a", space, 80 the step back lands on
    // the space, whose length of 1 does not reach end, so trimming stops.
    if (!cp || back + len != end || !is_unicode_white_space(*cp)) break;
    end = back;
  }
  return s.substr(start, end - start);
}

bool is_valid_utf8(std::string_view s) noexcept {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = 0;
    if (!decode_at(s, i, len)) return false;
    i += len;
  }
  return true;
}

std::string to_utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = 0;
    if (decode_at(s, i, len))
      out.append(s.substr(i, len));
    else
      out += "\xEF\xBF\xBD";
    i += len;
  }
  return out;
}

std::string debug_quote(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u{";
          if (c >= 0x10) out += kHex[c >> 4];
          out += kHex[c & 0xF];
          out += '}';
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace murtavine::text
