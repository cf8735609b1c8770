#pragma once
// Deep links: URL texts compared after scheme normalisation.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murtavine::shell {

// The URL's normalised text (scheme lower-cased, surrounding blanks and controls trimmed, tabs
// and newlines removed), or nullopt when the text is not valid UTF-8 or not an absolute URL.
std::optional<std::string> normalize_url_text(std::string_view text);
// The open-URL payload: a JSON list of texts that each parse as a URL; nullopt otherwise.
std::optional<std::vector<std::string>> parse_deep_link_payload(std::string_view payload);
// The link a process was started with: exactly one argument that is a URL of one of `schemes`.
std::optional<std::string> startup_deep_link(const std::vector<std::string>& args,
                                             const std::vector<std::string>& schemes);

}  // namespace murtavine::shell
