/*
 * Parses absolute URLs into a Url and writes them back in the form the URL Standard gives, without
 * support for a base URL or non-ASCII domains. parse takes the scheme, cuts off fragment and
 * query, then splits authority from path, leaving the details to parse_host and parse_path. The
 * parts are stored in their final, encoded form, so Url::href has little to do but join them.
 * Failure is nullopt, with no reason given. Whether the scheme is special decides how backslashes,
 * empty hosts and empty paths are treated.
 */
#include "murtavine/client/url.hpp"

#include <array>
#include <vector>

namespace murtavine::url {
namespace {

bool is_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_hex(unsigned char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hex_value(unsigned char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Percent-encode sets of the URL Standard.
enum class EncodeSet { kC0, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo };

bool in_set(unsigned char c, EncodeSet set) {
  // '%' is in no set, so escapes already in the input survive: "%20" stays "%20". The larger sets
  // build on the smaller ones, userinfo on path and path on query.
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::kC0:
      return false;
    case EncodeSet::kFragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::kQuery:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::kSpecialQuery:
      return in_set(c, EncodeSet::kQuery) || c == '\'';
    case EncodeSet::kPath:
      return in_set(c, EncodeSet::kQuery) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    case EncodeSet::kUserinfo:
      return in_set(c, EncodeSet::kPath) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= ']') || c == '|';
  }
  return false;
}

void encode_into(std::string& out, std::string_view s, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : s) {
    if (in_set(c, set)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
}

std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // Only a '%' followed by two hex digits is decoded; "%zz" or a '%' at the end stays as it is.
    if (c == '%' && i + 2 < s.size() && is_hex(static_cast<unsigned char>(s[i + 1])) &&
        is_hex(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(hex_value(static_cast<unsigned char>(s[i + 1])) * 16 +
                               hex_value(static_cast<unsigned char>(s[i + 2])));
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// IPv4 number: decimal, 0x hex or leading-zero octal; nullopt when not a number.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  if (s.empty()) return 0;
  std::uint64_t value = 0;
  for (unsigned char c : s) {
    int d = -1;
    if (radix == 16 && is_hex(c))
      d = hex_value(c);
    else if ((radix == 10 && is_digit(c)) || (radix == 8 && c >= '0' && c <= '7'))
      d = c - '0';
    // Radix 8 has no digit 8 or 9, so "08" is not a number here.
    if (d < 0) return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
    // The cap of 40 bits keeps the next multiplication by up to 16 within 64 bits, and it is still
    // above 2^32, the largest limit parse_ipv4 applies.
    if (value > 0xFFFFFFFFFFULL) value = 0xFFFFFFFFFFULL;  // saturate: anything this large fails anyway
  }
  return value;
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Runs at least once, so the result is never empty and callers may use back(): empty input gives
  // one empty part, and "a." gives "a" and "".
  while (true) {
    const auto dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

bool ends_in_a_number(std::string_view domain) {
  auto parts = split_dots(domain);
  // One trailing dot is allowed, as in "1.2.3.4."; a lone empty part means there is nothing to
  // test.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const auto last = parts.back();
  bool all_digits = !last.empty();
  for (unsigned char c : last) all_digits = all_digits && is_digit(c);
  if (all_digits) return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto p : parts) {
    auto n = parse_ipv4_number(p);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last number fills all the bytes the others leave. "127.1" has two numbers, so the limit is
  // 2^24, and 127 << 24 plus 1 gives 127.0.0.1.
  const std::uint64_t limit = 1ULL << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

std::string serialize_ipv4(std::uint32_t a) {
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." + std::to_string((a >> 8) & 0xFF) +
         "." + std::to_string(a & 0xFF);
}

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  // Index of the first piece after the "::", or -1 when there is none. The "::" itself uses up one
  // piece.
  int compress = -1;
  std::size_t p = 0;
  // Gives -1 past the end, so looking ahead needs no bounds checks.
  auto at = [&](std::size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : -1; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && at(p) != -1 && is_hex(static_cast<unsigned char>(at(p)))) {
      value = value * 16 + static_cast<unsigned>(hex_value(static_cast<unsigned char>(at(p))));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits were read as hex; going back lets them be read again as decimal.
      p -= static_cast<std::size_t>(length);
      // The dotted part fills two pieces, so it can start at index 6 at the latest.
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4)
            ++p;
          else
            return std::nullopt;
        }
        if (at(p) == -1 || !is_digit(static_cast<unsigned char>(at(p)))) return std::nullopt;
        while (at(p) != -1 && is_digit(static_cast<unsigned char>(at(p)))) {
          const int number = at(p) - '0';
          // A zero already read followed by another digit means a leading zero, which is refused:
          // "0" is fine, "01" is not.
          if (ipv4_piece == -1)
            ipv4_piece = number;
          else if (ipv4_piece == 0)
            return std::nullopt;
          else
            ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two octets share a piece, the first in the high byte: 1 and 2 give 0x0102. The index
        // moves on after the second and the fourth.
        address[static_cast<std::size_t>(piece)] =
            static_cast<std::uint16_t>(address[static_cast<std::size_t>(piece)] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single ":" must be followed by something, so "1:" fails while "1::" goes round the loop
      // again.
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[static_cast<std::size_t>(piece)] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress != -1) {
    // Moves the pieces after "::" to the end, leaving zeros in the gap. For "1::2", compress is 2
    // and piece is 3, so one swap exchanges index 7 with index 2 and gives 1, six zeros, 2.
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[static_cast<std::size_t>(piece)], address[static_cast<std::size_t>(compress + swaps - 1)]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& a) {
  // The first longest run of two or more zero pieces is compressed.
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (a[static_cast<std::size_t>(i)] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && a[static_cast<std::size_t>(j)] == 0) ++j;
    // The strict comparison keeps the first of two equal runs, and best_len starting at 1 leaves a
    // single zero piece uncompressed.
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && a[static_cast<std::size_t>(i)] == 0) continue;
    ignore0 = false;
    if (best == i) {
      // After an earlier piece its ':' is already written, so one more makes "::"; at index 0 both
      // are needed.
      out += (i == 0) ? "::" : ":";
      ignore0 = true;
      continue;
    }
    const unsigned v = a[static_cast<std::size_t>(i)];
    std::string h;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned d = (v >> shift) & 0xF;
      // Leading zeros are dropped, but the last digit is kept so that a zero piece prints as "0".
      if (!h.empty() || d != 0 || shift == 0) h += kHex[d];
    }
    out += h;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

bool is_forbidden_host_char(unsigned char c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == '/' || c == ':' || c == '<' ||
         c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' || c == '|';
}
// Applied after percent_decode, so a '%' found here is either an escaped percent sign or a broken
// escape.
bool is_forbidden_domain_char(unsigned char c) {
  return is_forbidden_host_char(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

bool is_windows_drive_letter(std::string_view s, bool normalized_only = false) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || (!normalized_only && s[1] == '|'));
}

bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
// Either dot may be escaped, in upper or lower case, which gives the lengths 2, 4 and 6.
bool is_double_dot(std::string_view s) {
  if (s.size() == 2) return s == "..";
  if (s.size() == 4) {
    return (s[0] == '.' && (s.substr(1) == "%2e" || s.substr(1) == "%2E")) ||
           ((s.substr(0, 3) == "%2e" || s.substr(0, 3) == "%2E") && s[3] == '.');
  }
  return s.size() == 6 && (s.substr(0, 3) == "%2e" || s.substr(0, 3) == "%2E") &&
         (s.substr(3) == "%2e" || s.substr(3) == "%2E");
}

// Parses a path (special or not) into its serialised form.
std::string parse_path(std::string_view in, bool special, bool is_file) {
  std::vector<std::string> segments;
  std::size_t start = 0;
  auto is_sep = [&](char c) { return c == '/' || (special && c == '\\'); };
  // The input starts at a separator for special URLs (or is empty).
  if (!in.empty() && is_sep(in[0])) start = 1;
  while (true) {
    std::size_t end = start;
    while (end < in.size() && !is_sep(in[end])) ++end;
    const auto raw = in.substr(start, end - start);
    const bool last = end >= in.size();
    if (is_double_dot(raw)) {
      // ".." drops the last segment, except that a file URL keeps its drive letter: "/C:/.." gives
      // "/C:/". At the root there is nothing to drop.
      if (!segments.empty() && !(is_file && segments.size() == 1 && is_windows_drive_letter(segments[0], true))) {
        segments.pop_back();
      }
      // A dot segment at the end leaves an empty segment, so "/a/.." becomes "/" and "/a/."
      // becomes "/a/".
      if (last) segments.emplace_back();
    } else if (is_single_dot(raw)) {
      if (last) segments.emplace_back();
    } else {
      std::string seg;
      encode_into(seg, raw, EncodeSet::kPath);
      // '|' is not in the path set, so "C|" is still intact after encoding and can be turned into
      // "C:".
      if (is_file && segments.empty() && is_windows_drive_letter(seg)) seg[1] = ':';
      segments.push_back(std::move(seg));
    }
    if (last) break;
    start = end + 1;
  }
  std::string out;
  for (const auto& s : segments) {
    out += '/';
    out += s;
  }
  return out;
}

}  // namespace

bool is_special_scheme(std::string_view scheme) noexcept {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) noexcept {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// Gives the host in serialised form, with IPv6 in brackets and IPv4 as four decimal numbers. Hosts
// of non-special schemes keep their case and are only checked and encoded, so a numeric one is not
// read as IPv4.
std::optional<std::string> parse_host(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    auto a = parse_ipv6(input.substr(1, input.size() - 2));
    if (!a) return std::nullopt;
    return serialize_ipv6(*a);
  }
  if (!special) {
    for (unsigned char c : input) {
      if (is_forbidden_host_char(c)) return std::nullopt;
    }
    std::string out;
    encode_into(out, input, EncodeSet::kC0);
    return out;
  }
  // Decoding comes before the character check, so "a%2Fb" is refused for the "/" it contains.
  const std::string decoded = percent_decode(input);
  std::string domain;
  for (char c : decoded) {
    // Domains outside ASCII would need IDNA processing, which this parser leaves out.
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    domain += lower(c);
  }
  if (domain.empty()) return std::nullopt;
  for (unsigned char c : domain) {
    if (is_forbidden_domain_char(c)) return std::nullopt;
  }
  if (ends_in_a_number(domain)) {
    auto v4 = parse_ipv4(domain);
    if (!v4) return std::nullopt;
    return serialize_ipv4(*v4);
  }
  return domain;
}

std::optional<Url> parse(std::string_view raw) {
  // Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
  while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
  while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
  std::string input;
  input.reserve(raw.size());
  for (char c : raw) {
    if (c != '\t' && c != '\n' && c != '\r') input += c;
  }
  // The pieces cut below are views into input, so input must not be changed or moved until the
  // whole URL has been built.
  std::string_view in = input;

  Url url;
  if (in.empty() || !is_alpha(static_cast<unsigned char>(in[0]))) return std::nullopt;
  std::size_t i = 1;
  while (i < in.size() && (is_alpha(static_cast<unsigned char>(in[i])) || is_digit(static_cast<unsigned char>(in[i])) ||
                           in[i] == '+' || in[i] == '-' || in[i] == '.')) {
    ++i;
  }
  if (i >= in.size() || in[i] != ':') return std::nullopt;
  for (std::size_t k = 0; k < i; ++k) url.scheme += lower(in[k]);
  std::string_view rest = in.substr(i + 1);
  const bool special = is_special_scheme(url.scheme);
  const bool is_file = url.scheme == "file";

  // Fragment and query are cut off first; they never contain the other parts.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    // emplace keeps an empty fragment apart from an absent one, so href writes a lone '#' back.
    // Cutting the fragment before the query leaves a '?' that follows '#' inside the fragment.
    url.fragment.emplace();
    encode_into(*url.fragment, rest.substr(hash + 1), EncodeSet::kFragment);
    rest = rest.substr(0, hash);
  }
  std::optional<std::string_view> raw_query;
  if (const auto q = rest.find('?'); q != std::string_view::npos) {
    raw_query = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }

  auto is_sep = [&](char c) { return c == '/' || (special && c == '\\'); };
  bool has_authority = false;
  if (special && !is_file) {
    while (!rest.empty() && is_sep(rest.front())) rest.remove_prefix(1);
    has_authority = true;
  } else if (rest.size() >= 2 && is_sep(rest[0]) && is_sep(rest[1])) {
    rest.remove_prefix(2);
    has_authority = true;
  }

  if (has_authority) {
    std::size_t end = 0;
    while (end < rest.size() && !is_sep(rest[end])) ++end;
    std::string_view authority = rest.substr(0, end);
    rest = rest.substr(end);
    if (!is_file) {
      // The last '@' ends the user info: "u@v@h" gives the user "u%40v" and the host "h".
      if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        const auto userinfo = authority.substr(0, at);
        const auto colon = userinfo.find(':');
        encode_into(url.username, userinfo.substr(0, colon), EncodeSet::kUserinfo);
        if (colon != std::string_view::npos)
          encode_into(url.password, userinfo.substr(colon + 1), EncodeSet::kUserinfo);
        authority = authority.substr(at + 1);
        if (authority.empty()) return std::nullopt;
      }
    }
    // The port separator is the first ":" outside brackets.
    std::size_t colon = std::string_view::npos;
    bool in_brackets = false;
    for (std::size_t k = 0; k < authority.size(); ++k) {
      if (authority[k] == '[')
        in_brackets = true;
      else if (authority[k] == ']')
        in_brackets = false;
      else if (authority[k] == ':' && !in_brackets) {
        colon = k;
        break;
      }
    }
    const auto host_text = authority.substr(0, colon);
    if (is_file) {
      if (colon != std::string_view::npos) return std::nullopt;
      if (is_windows_drive_letter(host_text)) {
        // "file://C:/x": the drive letter belongs to the path.
        rest = std::string_view(input).substr(static_cast<std::size_t>(host_text.data() - input.data()));
        url.host = "";
      } else if (host_text.empty()) {
        url.host = "";
      } else {
        auto h = parse_host(host_text, true);
        if (!h) return std::nullopt;
        url.host = (*h == "localhost") ? std::string() : *h;
      }
    } else {
      if (host_text.empty()) {
        if (special) return std::nullopt;
        if (colon != std::string_view::npos || !url.username.empty() || !url.password.empty()) return std::nullopt;
        url.host = "";
      } else {
        auto h = parse_host(host_text, special);
        if (!h) return std::nullopt;
        url.host = std::move(*h);
      }
      if (colon != std::string_view::npos) {
        const auto port_text = authority.substr(colon + 1);
        if (!port_text.empty()) {
          std::uint32_t port = 0;
          for (unsigned char c : port_text) {
            if (!is_digit(c)) return std::nullopt;
            port = port * 10 + (c - '0');
            // Testing after each digit keeps port below 655360 at its highest, so it cannot
            // overflow.
            if (port > 65535) return std::nullopt;
          }
          if (default_port(url.scheme) != static_cast<std::uint16_t>(port)) url.port = static_cast<std::uint16_t>(port);
        }
      }
    }
  } else if (is_file) {
    url.host = "";
  }

  if (special) {
    url.path = parse_path(rest, true, is_file);
  } else if (has_authority || (!rest.empty() && rest.front() == '/')) {
    url.path = rest.empty() ? std::string() : parse_path(rest, false, false);
  } else {
    // With neither authority nor leading slash, as in "mailto:x", the text is not split into
    // segments, so dots in it are kept.
    url.opaque_path = true;
    encode_into(url.path, rest, EncodeSet::kC0);
  }

  if (raw_query) {
    url.query.emplace();
    encode_into(*url.query, *raw_query, special ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
  }
  return url;
}

std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  } else if (!opaque_path && path.size() > 1 && path[0] == '/' && path[1] == '/') {
    out += "/.";
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::string Url::href_without_credentials() const {
  Url copy = *this;
  copy.username.clear();
  copy.password.clear();
  return copy.href();
}

}  // namespace murtavine::url
