/*
 * Tests how a request path becomes a table key, which asset is served for it, and with what
 * content type. The serving tests use the fixture table, apart from the failure cases, which build
 * a broken table and an empty one.
 */
#include <gtest/gtest.h>

#include "murtavine/shell/assets.hpp"

namespace murtavine::shell::testing {
const AssetTable& fixture_assets();
}

namespace murtavine::shell {
namespace {

TEST(AssetKey, NormalisesRequestPaths) {
  struct Case {
    const char* path;
    const char* key;
  };
  // An empty path means the index page, a trailing slash is dropped and a missing leading one
  // added. Valid escapes are decoded, while a bad or cut-off one stays as written. The query and
  // fragment are removed.
  const Case cases[] = {
      {"", "/index.html"},         {"/", "/index.html"},     {"/index.html", "/index.html"},
      {"/settings/", "/settings"}, {"/a%20b.js", "/a b.js"}, {"/bad%zzescape", "/bad%zzescape"},
      {"/tail%2", "/tail%2"},      {"/x.js?v=1#h", "/x.js"}, {"assets/a.js", "/assets/a.js"},
  };
  for (const auto& c : cases) EXPECT_EQ(asset_key_for_path(c.path), c.key) << c.path;
}

TEST(AssetServe, LookupOrderAndContentTypes) {
  const auto& table = testing::fixture_assets();
  struct Case {
    const char* path;
    const char* key;
    const char* type;
  };
  // The expected key shows which step found the asset: the path itself, the path with a suffix
  // added, or the index page when nothing else fits. That fallback also answers for a missing
  // stylesheet, so its type is HTML, not CSS.
  const Case cases[] = {
      {"/", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/settings", "/index.html", "text/html"},                // a route of the page
      {"/assets/missing-123.css", "/index.html", "text/html"},  // a stylesheet not in the table
      {"/assets/index-fx1.js", "/assets/index-fx1.js", "text/javascript"},
      {"/assets/index-fx1.css", "/assets/index-fx1.css", "text/css"},
      {"/favicon.svg", "/favicon.svg", "image/svg+xml"},
      {"/logo.png", "/logo.png", "image/png"},
      {"/assets/ding.mp3", "/assets/ding.mp3", "audio/mpeg"},
      {"/about", "/about.html", "text/html"},      // key + ".html"
      {"/docs", "/docs/index.html", "text/html"},  // key + "/index.html"
      {"/docs/", "/docs/index.html", "text/html"},
      {"/assets/noext", "/assets/noext", "text/html"},  // no signature, no extension
  };
  for (const auto& c : cases) {
    auto served = serve_asset(table, c.path);
    // Stops the test at a failed lookup, since value() below needs a result.
    ASSERT_TRUE(served.ok()) << c.path;
    EXPECT_EQ(served.value().key, c.key) << c.path;
    EXPECT_EQ(served.value().content_type, c.type) << c.path;
  }
}

TEST(AssetServe, DecompressesTheOriginalBytes) {
  auto served = serve_asset(testing::fixture_assets(), "/");
  ASSERT_TRUE(served.ok());
  // Readable markup in the body shows that it was decompressed and not passed through as stored.
  EXPECT_NE(served.value().body.find("<title>Murtavine</title>"), std::string::npos);
  EXPECT_NE(served.value().body.find("id=\"root\""), std::string::npos);
}

TEST(AssetServe, CorruptStreamIsAnErrorNotACrash) {
  static const uint8_t junk[] = {0xde, 0xad, 0xbe, 0xef, 0x00, 0x11};
  // The entry claims 100 uncompressed bytes, but its data is no valid stream, so serving has to
  // report failure.
  const AssetEntry entries[] = {{"/index.html", junk, sizeof junk, 100}};
  AssetTable table{entries};
  EXPECT_FALSE(serve_asset(table, "/").ok());
  EXPECT_FALSE(serve_asset(AssetTable{}, "/").ok());  // no entry document at all
}

TEST(AssetContentType, SignatureWinsExceptForSvg) {
  // The PNG signature overrides the .js name, whereas .svg below holds even for HTML text. HTML is
  // recognised after blanks and in any letter case, and the extension's case does not matter
  // either.
  EXPECT_EQ(asset_content_type("/x.js", "\x89PNG\r\n\x1a\nrest"), "image/png");
  EXPECT_EQ(asset_content_type("/x.svg", "<!doctype html>"), "image/svg+xml");
  EXPECT_EQ(asset_content_type("/x.css", "  <!DOCTYPE HTML>"), "text/html");
  EXPECT_EQ(asset_content_type("/x.JS", "let a"), "text/javascript");
}

}  // namespace
}  // namespace murtavine::shell
