#pragma once
// The packaged application context the shell is started with (filled by packaging/).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "murtavine/shell/assets.hpp"
#include "murtavine/shell/permissions.hpp"
#include "murtavine/shell/semver.hpp"

namespace murtavine::shell {

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";  // a page of the embedded assets, or an absolute URL
  std::string title;
  double width = 800, height = 600;  // logical pixels
  std::optional<double> min_width, min_height;
  std::optional<double> max_width, max_height;
  bool resizable = true;
  bool visible = true;
  bool focus = true;
  bool maximized = false;
  bool fullscreen = false;
  bool decorations = true;
  bool center = false;
  bool drag_drop_enabled = true;  // native file drops; off leaves drops to the page
  bool create = true;             // created when the event loop starts
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of the minisign public key file
};

struct PackageInfo {
  std::string product_name;
  SemVer version;
  std::string package_name;
  std::string authors;
  std::string description;
};

struct WindowIcon {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4 bytes, 8-bit RGBA
};

struct AppConfig {
  std::string product_name;
  SemVer version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  std::vector<std::string> deep_link_schemes;
  UpdaterSettings updater;
  std::optional<std::string> content_security_policy;  // none: documents are served unchanged
};

struct Context {
  AppConfig config;
  PackageInfo package;
  WindowIcon icon;
  const AssetTable* assets = nullptr;  // static storage, lives for the process
  PermissionSet permissions;
};

}  // namespace murtavine::shell
