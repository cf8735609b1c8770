#pragma once
// A small WHATWG URL parser: absolute URLs, special schemes, IPv4/IPv6 hosts, dot segments.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace murtavine::url {

/// A parsed absolute URL; every part is already in its serialised (encoded) form.
struct Url {
  std::string scheme;                   ///< lower-case, without ":"
  std::string username;                 ///< percent-encoded
  std::string password;                 ///< percent-encoded
  std::optional<std::string> host;      ///< serialised host ("[::1]" for IPv6); absent for opaque URLs
  std::optional<std::uint16_t> port;    ///< absent when none or equal to the scheme's default
  std::string path;                     ///< serialised path ("/" for an empty special path)
  bool opaque_path = false;             ///< path is an opaque string (e.g. "mailto:x")
  std::optional<std::string> query;     ///< without "?"; present-but-empty for a bare "?"
  std::optional<std::string> fragment;  ///< without "#"; present-but-empty for a bare "#"

  /// The URL serialiser's output.
  std::string href() const;
  /// href() without username and password (for messages).
  std::string href_without_credentials() const;
};

/// True for http, https, ws, wss, ftp and file.
bool is_special_scheme(std::string_view scheme) noexcept;
/// Default port of a special scheme.
std::optional<std::uint16_t> default_port(std::string_view scheme) noexcept;
/// Parses an absolute URL string (no base); nullopt on failure.
std::optional<Url> parse(std::string_view input);
/// Host parser for special schemes (domain, IPv4 or IPv6); nullopt on failure.
std::optional<std::string> parse_host(std::string_view input, bool special = true);

}  // namespace murtavine::url
