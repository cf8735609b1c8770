/*
 * Turns untrusted text from the command line or a JSON payload into normalised URL strings. Both
 * entry points, parse_deep_link_payload and startup_deep_link, pass each candidate through
 * normalize_url_text, which checks the encoding, trims, lowercases the scheme and tests the host.
 * A failed check yields nullopt rather than a partly repaired URL. The path, query and host
 * spelling are left as they were, so the result is not a fully canonical URL.
 */
#include "murtavine/shell/deep_link.hpp"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

namespace murtavine::shell {
namespace {

// Well-formed UTF-8 only: no overlong forms, no encoded surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
    // 0xC0 and 0xC1 are missing on purpose: they could only encode values below 0x80, which have a
    // one-byte form.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
      // The narrowed bounds do the range checks without decoding: E0 80 would be overlong, ED A0
      // would begin the surrogate U+D800, and F4 90 would begin U+110000.
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is rejected here, which also keeps the reads below
    // in bounds.
    if (i + len > s.size()) return false;
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    if (b1 < lo || b1 > hi) return false;
    for (std::size_t k = 2; k < len; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if (b < 0x80 || b > 0xBF) return false;
    }
    i += len;
  }
  return true;
}

}  // namespace

std::optional<std::string> normalize_url_text(std::string_view text) {
  // A URL is text: bytes that are not UTF-8 (a raw command-line argument) make no URL.
  if (!is_valid_utf8(text)) return std::nullopt;
  // Leading and trailing C0 controls and spaces go; tabs and newlines anywhere go.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string s;
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') s.push_back(c);
  const auto colon = s.find(':');
  if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(s[0]))) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    s[i] = static_cast<char>(std::tolower(c));
  }
  // An authority, when present, must hold a host without forbidden code points.
  if (s.compare(colon + 1, 2, "//") == 0) {
    const auto start = colon + 3;
    const auto end = s.find_first_of("/?#", start);
    auto authority = std::string_view(s).substr(start, end == std::string::npos ? std::string::npos : end - start);
    // User information is skipped for the host check only and remains in the returned text. The
    // last "@" counts, as earlier ones belong to the user part.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    // The explicit length of 13 keeps the leading zero byte in the set; without it the view would
    // be empty.
    static constexpr std::string_view kForbidden{"\0 #/<>?@[\\]^|", 13};
    // A bracketed IPv6 host contains characters from the forbidden set, so it skips that test but
    // still goes through the control character test.
    const bool bracketed = !authority.empty() && authority.front() == '[';
    if (!bracketed && authority.find_first_of(kForbidden) != std::string_view::npos) return std::nullopt;
    if (std::any_of(authority.begin(), authority.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
      return std::nullopt;
  }
  return s;
}

std::optional<std::vector<std::string>> parse_deep_link_payload(std::string_view payload) {
  nlohmann::json doc = nlohmann::json::parse(payload, nullptr, /*allow_exceptions=*/false);
  // Text that does not parse gives a discarded value, which is not an array, so this one test
  // covers both cases.
  if (!doc.is_array()) return std::nullopt;
  std::vector<std::string> urls;
  for (const auto& item : doc) {
    if (!item.is_string()) return std::nullopt;
    auto url = normalize_url_text(item.get_ref<const std::string&>());
    // One bad entry voids the whole payload. An empty array is valid and gives an empty list.
    if (!url) return std::nullopt;
    urls.push_back(std::move(*url));
  }
  return urls;
}

std::optional<std::string> startup_deep_link(const std::vector<std::string>& args,
                                             const std::vector<std::string>& schemes) {
  // Only a lone argument can be a link; with more arguments none of them is considered.
  if (args.size() != 1) return std::nullopt;
  auto url = normalize_url_text(args[0]);
  if (!url) return std::nullopt;
  const auto scheme = url->substr(0, url->find(':'));
  // The scheme is already in lower case here, so the configured schemes must be in lower case to
  // match.
  if (std::find(schemes.begin(), schemes.end(), scheme) == schemes.end()) return std::nullopt;
  return url;
}

}  // namespace murtavine::shell
