/*
 * Tests the three layers of the permission rules: matching a URL against a pattern, checking a
 * call against the granted windows, origin, services and URLs, and the fixed opener rule that
 * needs no permission set.
 */
#include <gtest/gtest.h>

#include "murtavine/shell/permissions.hpp"

namespace murtavine::shell {
namespace {

TEST(UrlPattern, GlobWithStar) {
  struct Case {
    const char* pattern;
    const char* url;
    bool match;
  };
  const Case cases[] = {
      {"https://*", "https://example.test/a?b", true},
      {"https://*", "https://", true},
      {"https://*", "http://example.test", false},
      {"https://*", "HTTPS://example.test", false},
      {"mailto:*", "mailto:a@b.test", true},
      {"tel:*", "tel:+123", true},
      {"http://*", "javascript:alert(1)//http://", false},
      {"a*c*e", "abcde", true},
      {"a*c*e", "abcdef", false},
  };
  for (const auto& c : cases) EXPECT_EQ(url_pattern_matches(c.pattern, c.url), c.match) << c.pattern << " " << c.url;
}

TEST(PermissionCheck, WindowOriginServiceAndUrl) {
  PermissionSet set{
      {PermissionGrant{{"main"}, true, {"shell:window.setSize", "shell:opener.openUrl"}, {"https://*", "mailto:*"}}}};
  const std::string https = "https://example.test", file = "file:///etc/passwd", ctl = "https://a\nb";
  struct Case {
    std::string_view window, origin, service;
    const std::string* url;
    bool allowed;
  };
  // Each refused row differs from an allowed one in a single respect, so a failure points at the
  // rule that broke.
  const Case cases[] = {
      {"main", kAppOrigin, "shell:window.setSize", nullptr, true},
      {"print-1", kAppOrigin, "shell:window.setSize", nullptr, false},        // another window
      {"main", "https://evil.test", "shell:window.setSize", nullptr, false},  // remote content
      {"main", kAppOrigin, "shell:process.exit", nullptr, false},             // not granted
      {"main", kAppOrigin, "shell:opener.openUrl", &https, true},
      {"main", kAppOrigin, "shell:opener.openUrl", &file, false},
      {"main", kAppOrigin, "shell:opener.openUrl", &ctl, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_call_allowed(set, ServiceCall{c.window, c.origin, c.service, c.url}), c.allowed)
        << c.service << " " << c.window;
}

TEST(PermissionCheck, OpenerRuleForNativeCallers) {
  // Web and telephone links pass, while file URLs, plain paths and ftp do not.
  EXPECT_TRUE(opener_url_allowed("https://a.test/x"));
  EXPECT_TRUE(opener_url_allowed("tel:+1"));
  EXPECT_FALSE(opener_url_allowed("file:///tmp"));
  EXPECT_FALSE(opener_url_allowed("/usr/bin/xterm"));
  EXPECT_FALSE(opener_url_allowed("ftp://a"));
}

}  // namespace
}  // namespace murtavine::shell
