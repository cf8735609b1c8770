#pragma once

#include <cstdint>
#include <string_view>

namespace vocantra::text {

bool is_valid_utf8(std::string_view bytes) noexcept;
bool is_white_space(std::int32_t code_point) noexcept;
// Word characters as regular expressions read \w in Unicode mode: alphabetic, marks,
// decimal digits, connector punctuation and join controls.
bool is_word_char(std::int32_t code_point) noexcept;

std::string_view trim_white_space(std::string_view text) noexcept;
std::string_view trim_white_space_end(std::string_view text) noexcept;

}  // namespace vocantra::text
