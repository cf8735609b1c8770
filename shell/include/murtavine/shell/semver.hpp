#pragma once
// Semantic versions (major.minor.patch[-pre][+build]) with precedence comparison.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "murtavine/shell/result.hpp"

namespace murtavine::shell {

struct SemVer {
  uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // dot-separated identifiers
  std::string build;             // ignored by comparison

  static Result<SemVer> parse(std::string_view text);
  std::string to_string() const;
  std::strong_ordering operator<=>(const SemVer& other) const;  // precedence; build ignored
  bool operator==(const SemVer& other) const { return std::is_eq(*this <=> other); }
};

}  // namespace murtavine::shell
