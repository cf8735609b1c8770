/*
 * Checks UTF-8, classifies code points with ICU properties and trims white space from views. The
 * trimming functions decode one code point at a time and pass it to is_white_space; they copy
 * nothing, so a returned view is valid only as long as the caller's bytes. Malformed bytes decode
 * to a negative value, which is_white_space and is_word_char reject, so trimming stops there.
 */
#include "text/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace vocantra::text {

bool is_valid_utf8(std::string_view bytes) noexcept {
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int32_t>(bytes.size());
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) {
    return false;
  }
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    if (c < 0) {
      return false;
    }
  }
  return true;
}

bool is_white_space(std::int32_t code_point) noexcept {
  return code_point >= 0 && u_hasBinaryProperty(code_point, UCHAR_WHITE_SPACE) != 0;
}

bool is_word_char(std::int32_t code_point) noexcept {
  if (code_point < 0) {
    return false;
  }
  if (u_hasBinaryProperty(code_point, UCHAR_ALPHABETIC) != 0 ||
      u_hasBinaryProperty(code_point, UCHAR_JOIN_CONTROL) != 0) {
    return true;
  }
  // The mask turns the general category into one bit, so a single AND covers marks, decimal digits
  // and connector punctuation such as the underscore.
  return (U_GET_GC_MASK(code_point) & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0;
}

std::string_view trim_white_space_end(std::string_view text) noexcept {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  auto end = static_cast<std::int32_t>(text.size());
  while (end > 0) {
    std::int32_t i = end;
    UChar32 c = 0;
    U8_PREV(s, 0, i, c);
    if (!is_white_space(c)) {
      break;
    }
    // Moved only once a whole code point has proved to be white space, so a multi-byte character
    // is never split.
    end = i;
  }
  return text.substr(0, static_cast<std::size_t>(end));
}

std::string_view trim_white_space(std::string_view text) noexcept {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t start = 0;
  while (start < length) {
    std::int32_t i = start;
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    if (!is_white_space(c)) {
      break;
    }
    start = i;
  }
  return trim_white_space_end(text.substr(static_cast<std::size_t>(start)));
}

}  // namespace vocantra::text
