#include <gtest/gtest.h>

#include "murtavine/shell/deep_link.hpp"

namespace murtavine::shell {
namespace {

TEST(DeepLinkPayload, ParsesOnlyListsOfUrls) {
  EXPECT_FALSE(parse_deep_link_payload("not json"));
  EXPECT_FALSE(parse_deep_link_payload("\"murtavine://x\""));
  EXPECT_FALSE(parse_deep_link_payload("{\"url\":\"murtavine://x\"}"));
  EXPECT_FALSE(parse_deep_link_payload("[\"murtavine://x\", 3]"));
  EXPECT_FALSE(parse_deep_link_payload("[\"murtavine://x\", \"no scheme here\"]"));
  EXPECT_FALSE(parse_deep_link_payload("[\"murtavine://bad host/\"]"));
  auto empty = parse_deep_link_payload("[]");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(DeepLinkPayload, NormalisesTheSchemeOnly) {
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
  EXPECT_FALSE(startup_deep_link({"murtavine://a", "--x"}, schemes));
  EXPECT_FALSE(startup_deep_link({"https://a"}, schemes));
  EXPECT_FALSE(startup_deep_link({"--automation"}, schemes));
  EXPECT_FALSE(startup_deep_link({}, schemes));
}

}  // namespace
}  // namespace murtavine::shell
