/*
 * Checks SemVer parsing, its round trip to text, and its ordering, including pre-release and build
 * parts.
 */
#include <gtest/gtest.h>

#include "murtavine/shell/semver.hpp"

namespace murtavine::shell {
namespace {

TEST(SemVer, ParsesValidAndRefusesInvalid) {
  auto v = SemVer::parse("1.7.1");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v.value().major, 1u);
  EXPECT_EQ(v.value().minor, 7u);
  EXPECT_EQ(v.value().patch, 1u);
  EXPECT_EQ(v.value().to_string(), "1.7.1");
  EXPECT_EQ(SemVer::parse("1.0.0-rc.1+build.5").value().to_string(), "1.0.0-rc.1+build.5");
  // Covers missing and extra parts, leading zeros (also in a numeric pre-release part), empty
  // suffixes, a prefix and a leading space.
  for (const char* bad :
       {"", "1", "1.7", "1.7.1.0", "01.7.1", "1.7.x", "v1.7.1", "1.7.1-", "1.7.1-01", "1.7.1+", "1..1", " 1.7.1"})
    EXPECT_FALSE(SemVer::parse(bad).ok()) << bad;
}

TEST(SemVer, PrecedenceFollowsTheRules) {
  const char* ordered[] = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                           "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                           "1.7.1",        "1.7.2",         "1.10.0",           "2.0.0"};
  // Comparing neighbours needs the list in ascending order. Numeric parts compare as numbers:
  // beta.2 < beta.11, 1.7.2 < 1.10.0.
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i)
    EXPECT_LT(SemVer::parse(ordered[i]).value(), SemVer::parse(ordered[i + 1]).value()) << ordered[i];
  // Build metadata does not count in equality.
  EXPECT_EQ(SemVer::parse("1.7.1+a").value(), SemVer::parse("1.7.1+b").value());
}

}  // namespace
}  // namespace murtavine::shell
