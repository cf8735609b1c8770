#pragma once
// Which shell services a window's page may call.
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace murtavine::shell {

struct PermissionGrant {
  std::vector<std::string> windows;       // window labels
  bool local_content_only = true;         // only content the program serves itself
  std::set<std::string> services;         // "shell:..." names
  std::vector<std::string> url_patterns;  // opener scope: "mailto:*", "https://*" ...
};

struct PermissionSet {
  std::vector<PermissionGrant> grants;
};

// A call from a page to one shell service, as the bridge sees it.
struct ServiceCall {
  std::string_view window_label;
  std::string_view origin;           // the calling frame's origin, e.g. "app://localhost"
  std::string_view service;          // "shell:window.setSize"
  const std::string* url = nullptr;  // the opener's target, when the service takes one
};

// The origin the program serves its own content from.
inline constexpr std::string_view kAppOrigin = "app://localhost";
inline constexpr std::string_view kAppScheme = "app";

// Glob with "*" matching any run of characters (no other wildcard).
bool url_pattern_matches(std::string_view pattern, std::string_view url);
// True when a grant names the window, the origin is the program's own and the service is
// granted; opener calls must in addition match one of the grant's URL patterns.
bool is_call_allowed(const PermissionSet& set, const ServiceCall& call);
// The URL opener's own rule for any caller: "mailto:*", "tel:*", "http://*", "https://*".
bool opener_url_allowed(std::string_view url);

}  // namespace murtavine::shell
