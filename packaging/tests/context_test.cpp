#include <gtest/gtest.h>
#include <sodium.h>

#include "murtavine/packaging/context.hpp"

namespace murtavine::packaging {
namespace {

const shell::AssetTable kNoAssets;

TEST(PackagedContext, FixedValues) {
  auto built = build_context_on_thread(kNoAssets);
  ASSERT_EQ(built.failure, ContextFailure::None) << built.error;
  const auto& ctx = built.context;
  EXPECT_EQ(ctx.config.product_name, "Murtavine");
  EXPECT_EQ(ctx.config.identifier, "com.murtavine.murtavine-app");
  EXPECT_EQ(ctx.package.version.to_string(), "1.7.1");
  EXPECT_EQ(ctx.package.package_name, "murtavine-app");
  ASSERT_EQ(ctx.config.windows.size(), 1u);
  const auto& w = ctx.config.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Murtavine");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.width, 1100);
  EXPECT_EQ(w.height, 760);
  EXPECT_EQ(w.min_width, 900);
  EXPECT_EQ(w.min_height, 640);
  EXPECT_FALSE(w.max_width);
  EXPECT_FALSE(w.drag_drop_enabled);
  EXPECT_EQ(ctx.config.deep_link_schemes, std::vector<std::string>{"murtavine"});
  EXPECT_FALSE(ctx.config.content_security_policy);
  EXPECT_EQ(ctx.icon.width, 256u);
  EXPECT_EQ(ctx.icon.rgba.size(), 262144u);
  EXPECT_EQ(ctx.assets, &kNoAssets);
}

TEST(PackagedContext, UpdaterSettingsAreWellFormed) {
  const auto endpoint = std::string(updater_endpoint());
  EXPECT_TRUE(endpoint.starts_with("https://"));
  EXPECT_TRUE(endpoint.ends_with("/latest.json"));
  // The key setting is base64 of a minisign public key file: a comment line and an Ed25519 record.
  const auto key = std::string(updater_pubkey());
  EXPECT_EQ(key.size(), 152u);
  ASSERT_EQ(sodium_init() >= 0, true);
  std::string file(key.size(), '\0');
  size_t len = 0;
  ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(file.data()), file.size(), key.c_str(), key.size(),
                              nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  file.resize(len);
  ASSERT_TRUE(file.starts_with("untrusted comment: "));
  const auto nl = file.find('\n');
  ASSERT_NE(nl, std::string::npos);
  const auto record_b64 = file.substr(nl + 1, file.find('\n', nl + 1) - nl - 1);
  unsigned char record[64];
  ASSERT_EQ(sodium_base642bin(record, sizeof record, record_b64.c_str(), record_b64.size(), nullptr, &len, nullptr,
                              sodium_base64_VARIANT_ORIGINAL),
            0);
  EXPECT_EQ(len, 42u);
  EXPECT_EQ(record[0], 'E');
  EXPECT_EQ(record[1], 'd');
}

TEST(PackagedPermissions, OnlyTheMainWindowsOwnContent) {
  const auto set = main_window_permissions();
  const std::string https = "https://a.test", mail = "mailto:x@a.test", tel = "tel:1", http = "http://a.test",
                    file = "file:///etc/passwd", js = "javascript:alert(1)";
  struct Case {
    std::string_view window, origin, service;
    const std::string* url;
    bool allowed;
  };
  const Case cases[] = {
      {"main", shell::kAppOrigin, "shell:app.version", nullptr, true},
      {"main", shell::kAppOrigin, "shell:window.setSize", nullptr, true},
      {"main", shell::kAppOrigin, "shell:window.setMinSize", nullptr, true},
      {"main", shell::kAppOrigin, "shell:window.startDragging", nullptr, true},
      {"main", shell::kAppOrigin, "shell:window.center", nullptr, true},
      {"main", shell::kAppOrigin, "shell:window.unmaximize", nullptr, true},
      {"main", shell::kAppOrigin, "shell:process.restart", nullptr, true},
      {"main", shell::kAppOrigin, "shell:updater.check", nullptr, true},
      {"main", shell::kAppOrigin, "shell:updater.downloadAndInstall", nullptr, true},
      {"main", shell::kAppOrigin, "shell:opener.openUrl", &https, true},
      {"main", shell::kAppOrigin, "shell:opener.openUrl", &http, true},
      {"main", shell::kAppOrigin, "shell:opener.openUrl", &mail, true},
      {"main", shell::kAppOrigin, "shell:opener.openUrl", &tel, true},
      {"main", shell::kAppOrigin, "shell:opener.openUrl", &file, false},
      {"main", shell::kAppOrigin, "shell:opener.openUrl", &js, false},
      {"main", shell::kAppOrigin, "shell:process.exit", nullptr, false},
      {"main", shell::kAppOrigin, "shell:window.close", nullptr, false},
      {"main", shell::kAppOrigin, "shell:window.maximize", nullptr, false},
      {"main", shell::kAppOrigin, "shell:dialog.save", nullptr, false},
      {"main", shell::kAppOrigin, "shell:deepLink.getCurrent", nullptr, false},
      {"print-1", shell::kAppOrigin, "shell:app.version", nullptr, false},
      {"main", "https://evil.test", "shell:app.version", nullptr, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell::is_call_allowed(set, shell::ServiceCall{c.window, c.origin, c.service, c.url}), c.allowed)
        << c.window << " " << c.service << " " << (c.url ? *c.url : "");
}

}  // namespace
}  // namespace murtavine::packaging
