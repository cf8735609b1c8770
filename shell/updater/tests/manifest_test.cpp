/*
 * Tests manifest parsing and package selection as two separate steps. A table runs many bodies
 * through both and states how far each should get, and a second test pins the order in which
 * platform keys are tried. No network or files are involved.
 */
#include "murtavine/updater/manifest.hpp"

#include <gtest/gtest.h>

namespace murtavine::updater {
namespace {

TEST(ManifestTest, ParsesBothShapesAndPicksThisPlatform) {
  const auto& keys = default_platform_keys();
  struct Case {
    const char* name;
    const char* body;
    std::string version;  // empty: the parse fails
    std::string url;      // empty: no package for this platform
  };
  // Rows with a version but no url must parse and then fail in select_package. A platform entry
  // lacking its signature is one of these, since entries are checked only on selection, while a
  // top-level url without a signature already fails the parse. The rows expect the default keys to
  // match linux-x86_64 and not windows-x86_64, so the table holds for builds of that platform.
  const Case cases[] = {
      {"platform entry",
       R"({"version":"1.7.2","notes":"n","pub_date":"2026-01-01T00:00:00Z","platforms":{
           "windows-x86_64":{"url":"https://h/w","signature":"s"},"linux-x86_64":{"url":"https://h/l","signature":"s"}}})",
       "1.7.2", "https://h/l"},
      {"name in place of version, single package", R"({"name":"2.0.0-beta.1","url":"https://h/one","signature":"s"})",
       "2.0.0-beta.1", "https://h/one"},
      {"version wins over name", R"({"version":"1.8.0","name":"nonsense","url":"https://h/one","signature":"s"})",
       "1.8.0", "https://h/one"},
      {"null optionals and unknown keys",
       R"({"version":"1.7.2","notes":null,"extra":[1],"url":"https://h/u","signature":"s"})", "1.7.2", "https://h/u"},
      {"no entry for this platform",
       R"({"version":"9.0.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})", "9.0.0", ""},
      {"no package at all", R"({"version":"9.0.0"})", "9.0.0", ""},
      {"platform entry without signature", R"({"version":"9.0.0","platforms":{"linux-x86_64":{"url":"u"}}})", "9.0.0",
       ""},
      {"not JSON", "<html>", "", ""},
      {"array", "[]", "", ""},
      {"no version", R"({"url":"u","signature":"s"})", "", ""},
      {"version not semantic", R"({"version":"1.7","url":"u","signature":"s"})", "", ""},
      {"version a number", R"({"version":172,"url":"u","signature":"s"})", "", ""},
      {"notes not text", R"({"version":"1.7.2","notes":5,"url":"u","signature":"s"})", "", ""},
      {"platforms not an object", R"({"version":"1.7.2","platforms":[]})", "", ""},
      {"top-level url without signature", R"({"version":"1.7.2","url":"u"})", "", ""},
  };
  for (const auto& c : cases) {
    auto m = parse_manifest(c.body);
    // An ASSERT, because value() below may only be used once the parse result is known to match.
    ASSERT_EQ(m.ok(), !c.version.empty()) << c.name << ": " << (m.ok() ? "" : m.error());
    // Rows that are meant to fail end here; they have no version or package to compare.
    if (!m.ok()) continue;
    EXPECT_EQ(m.value().version.to_string(), c.version) << c.name;
    auto entry = select_package(m.value(), keys);
    EXPECT_EQ(entry.ok(), !c.url.empty()) << c.name;
    if (entry.ok()) {
      EXPECT_EQ(entry.value().url, c.url) << c.name;
    }
  }
}

// The manifest lists b before a, yet keys a, b must give a's package, and keys c, b must pass over
// the unknown c. The date "d" shows that `pub_date` is kept as text without being parsed.
TEST(ManifestTest, KeysAreTriedInOrderAndNotesBecomeTheBody) {
  auto m = parse_manifest(
      R"({"version":"1.7.2","notes":"Fixes","pub_date":"d","platforms":{"b":{"url":"ub","signature":"s"},"a":{"url":"ua","signature":"s"}}})");
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m.value().notes, "Fixes");
  EXPECT_EQ(m.value().pub_date, "d");
  const std::vector<std::string> ab{"a", "b"}, cb{"c", "b"};
  EXPECT_EQ(select_package(m.value(), ab).value().url, "ua");
  EXPECT_EQ(select_package(m.value(), cb).value().url, "ub");
}

}  // namespace
}  // namespace murtavine::updater
