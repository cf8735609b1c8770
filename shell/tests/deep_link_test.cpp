/*
 * Tests which texts count as deep links, both in a JSON payload and on the command line. The two
 * ways in share their rules: the scheme is lowercased, the rest keeps its spelling, and malformed
 * input gives no result.
 */
#include <gtest/gtest.h>

#include "murtavine/shell/deep_link.hpp"

namespace murtavine::shell {
namespace {

TEST(DeepLinkPayload, ParsesOnlyListsOfUrls) {
  // Only an array will do, and one bad entry, be it a number, a text without a scheme or a host
  // with a space, rejects the whole list.
  EXPECT_FALSE(parse_deep_link_payload("not json"));
  EXPECT_FALSE(parse_deep_link_payload("\"murtavine://x\""));
  EXPECT_FALSE(parse_deep_link_payload("{\"url\":\"murtavine://x\"}"));
  EXPECT_FALSE(parse_deep_link_payload("[\"murtavine://x\", 3]"));
  EXPECT_FALSE(parse_deep_link_payload("[\"murtavine://x\", \"no scheme here\"]"));
  EXPECT_FALSE(parse_deep_link_payload("[\"murtavine://bad host/\"]"));
  // An empty list is valid, so the result is present but empty, unlike the rejections above.
  auto empty = parse_deep_link_payload("[]");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(DeepLinkPayload, NormalisesTheSchemeOnly) {
  // Blanks around an entry are trimmed, but the trailing slash, the capital in the path, the query
  // and the fragment all survive.
  auto urls = parse_deep_link_payload(
      R"(["MURTAVINE://integrations/google/connected", " murtavine://integrations/google/connected/ ", "murtavine://integrations/Google/connected?x#f"])");
  ASSERT_TRUE(urls);
  ASSERT_EQ(urls->size(), 3u);
  EXPECT_EQ((*urls)[0], "murtavine://integrations/google/connected");
  EXPECT_EQ((*urls)[1], "murtavine://integrations/google/connected/");
  EXPECT_EQ((*urls)[2], "murtavine://integrations/Google/connected?x#f");
}

TEST(DeepLinkStartup, OnlyASingleArgumentOfTheScheme) {
  const std::vector<std::string> schemes{"murtavine"};
  EXPECT_EQ(startup_deep_link({"Murtavine://a/b"}, schemes), "murtavine://a/b");
  // A second argument rules the link out, even though the first would pass alone.
  EXPECT_FALSE(startup_deep_link({"murtavine://a", "--x"}, schemes));
  EXPECT_FALSE(startup_deep_link({"https://a"}, schemes));
  EXPECT_FALSE(startup_deep_link({"--automation"}, schemes));
  EXPECT_FALSE(startup_deep_link({}, schemes));
}

// Command-line bytes are not always text; a link that is not UTF-8 is no link.
TEST(DeepLinkStartup, BytesThatAreNotUtf8MakeNoLink) {
  const std::vector<std::string> schemes{"murtavine"};
  // Covers bytes that UTF-8 never uses, a stray continuation byte, an overlong form, a surrogate,
  // a value above the Unicode range and a cut-off sequence.
  for (const char* bad : {"murtavine://\xff\xfe/x", "murtavine://a/\x80", "murtavine://a/\xc0\xaf",
                          "murtavine://a/\xed\xa0\x80", "murtavine://a/\xf4\x90\x80\x80", "murtavine://a/\xe2\x82"}) {
    EXPECT_FALSE(startup_deep_link({bad}, schemes)) << bad;
    EXPECT_FALSE(normalize_url_text(bad)) << bad;
  }
  EXPECT_EQ(startup_deep_link({"murtavine://a/\xc3\xa9\xf0\x9f\x98\x80"}, schemes),
            "murtavine://a/\xc3\xa9\xf0\x9f\x98\x80");
}

}  // namespace
}  // namespace murtavine::shell
