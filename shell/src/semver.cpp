/*
 * Parses, prints and orders semantic versions. Parsing cuts the text from the right: build
 * metadata goes first, then the pre-release list, and what is left must be three numbers. The
 * checks made there matter later, because the comparison works on pre-release identifiers as text
 * and relies on numeric ones having no leading zeros.
 */
#include "murtavine/shell/semver.hpp"

#include <cctype>

namespace murtavine::shell {
namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// At most 19 digits are taken: the largest such number, 9999999999999999999, still fits in 64
// bits, so the loop cannot overflow. "0" passes, "01" does not.
bool parse_number(std::string_view s, uint64_t& out) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0') || s.size() > 19) return false;
  out = 0;
  for (char c : s) out = out * 10 + static_cast<uint64_t>(c - '0');
  return true;
}

bool valid_identifier(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
  return true;
}

std::vector<std::string> split_dots(std::string_view s) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    auto dot = s.find('.', start);
    // Empty pieces are kept, so "1..2" gives "1", "" and "2", and the callers' checks then reject
    // the empty one.
    parts.emplace_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
  const auto bad = [&] { return Failure{"invalid semantic version: " + std::string(text)}; };
  SemVer v;
  auto core = text;
  // The build part is cut off before the search for '-', since it may hold dashes itself:
  // "1.0.0+a-b" has no pre-release.
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    for (const auto& id : split_dots(v.build))
      if (!valid_identifier(id)) return bad();
    core = core.substr(0, plus);
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    for (auto& id : split_dots(core.substr(dash + 1))) {
      // "0" and "01a" pass but "01" fails; operator<=> needs this to compare numbers by length.
      if (!valid_identifier(id) || (all_digits(id) && id.size() > 1 && id[0] == '0')) return bad();
      v.pre.push_back(std::move(id));
    }
    core = core.substr(0, dash);
  }
  const auto nums = split_dots(core);
  if (nums.size() != 3 || !parse_number(nums[0], v.major) || !parse_number(nums[1], v.minor) ||
      !parse_number(nums[2], v.patch))
    return bad();
  return v;
}

std::string SemVer::to_string() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < pre.size(); ++i) s += (i == 0 ? "-" : ".") + pre[i];
  if (!build.empty()) s += "+" + build;
  return s;
}

// The build is not compared, so "1.0.0+a" and "1.0.0+b" come out equal.
std::strong_ordering SemVer::operator<=>(const SemVer& o) const {
  if (auto c = major <=> o.major; std::is_neq(c)) return c;
  if (auto c = minor <=> o.minor; std::is_neq(c)) return c;
  if (auto c = patch <=> o.patch; std::is_neq(c)) return c;
  // A pre-release ranks below its release.
  if (pre.empty() && o.pre.empty()) return std::strong_ordering::equal;
  if (pre.empty()) return std::strong_ordering::greater;
  if (o.pre.empty()) return std::strong_ordering::less;
  for (std::size_t i = 0; i < pre.size() && i < o.pre.size(); ++i) {
    const auto& a = pre[i];
    const auto& b = o.pre[i];
    const bool an = all_digits(a), bn = all_digits(b);
    if (an && bn) {
      if (auto c = a.size() <=> b.size(); std::is_neq(c)) return c;  // no leading zeros: longer is larger
      if (auto c = a.compare(b) <=> 0; std::is_neq(c)) return c;
    } else if (an != bn) {
      // A numeric identifier ranks below one with letters: "1.0.0-9" < "1.0.0-a".
      return an ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = a.compare(b) <=> 0; std::is_neq(c)) {
      return c;
    }
  }
  // All shared identifiers are equal here, so the longer list wins: "alpha" < "alpha.1".
  return pre.size() <=> o.pre.size();
}

}  // namespace murtavine::shell
