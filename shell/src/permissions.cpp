/*
 * Decides whether a window may make a service call. Grants are tried in order and the first that
 * meets every condition allows the call; conditions met by different grants do not add up, and
 * without a full match the call is refused.
 */
#include "murtavine/shell/permissions.hpp"

#include <algorithm>

namespace murtavine::shell {

bool url_pattern_matches(std::string_view pattern, std::string_view url) {
  // Iterative glob with backtracking to the last "*".
  std::size_t p = 0, u = 0, star = std::string_view::npos, mark = 0;
  while (u < url.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = u;
    } else if (p < pattern.size() && pattern[p] == url[u]) {
      ++p;
      ++u;
    } else if (star != std::string_view::npos) {
      // Lets the last "*" take one more character and tries again. For "a*bc" on "abbc", the "*"
      // first takes nothing, "c" fails on the second "b", and the retry with one "b" taken
      // matches.
      p = star + 1;
      u = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool is_call_allowed(const PermissionSet& set, const ServiceCall& call) {
  for (const auto& grant : set.grants) {
    if (std::find(grant.windows.begin(), grant.windows.end(), call.window_label) == grant.windows.end()) continue;
    if (grant.local_content_only && call.origin != kAppOrigin) continue;
    if (!grant.services.contains(std::string(call.service))) continue;
    // Only calls that carry a URL are held to the patterns; a grant with no patterns refuses them
    // all.
    if (call.url) {
      // A URL with control characters or blanks is never handed to the system.
      const auto& url = *call.url;
      if (std::any_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        continue;
      if (std::none_of(grant.url_patterns.begin(), grant.url_patterns.end(),
                       [&](const std::string& p) { return url_pattern_matches(p, url); }))
        continue;
    }
    return true;
  }
  return false;
}

}  // namespace murtavine::shell
