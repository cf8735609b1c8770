#pragma once
// The one nesting limit for JSON that the program reads from the service and from the page.
//
// Parsing itself is iterative, but copying, writing and freeing a parsed value recurse once per
// level, so a value nested deeply enough overflows the stack long after it parsed. No record the
// program handles comes near this depth.
#include <cstddef>
#include <string_view>

namespace murtavine {

inline constexpr std::size_t kMaxJsonDepth = 1000;

// True when no array or object in `text` is nested deeper than `limit` levels (a top-level
// object is level 1). Strings are skipped with their escapes; the text need not be valid JSON.
inline bool json_depth_within(std::string_view text, std::size_t limit = kMaxJsonDepth) noexcept {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > limit) return false;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

}  // namespace murtavine
