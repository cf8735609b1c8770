#pragma once
// The update manifest the update endpoint answers with, and the choice of this build's package.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "murtavine/shell/result.hpp"
#include "murtavine/shell/semver.hpp"

namespace murtavine::updater {

struct PackageEntry {
  std::string url;
  std::string signature;  // base64 of the .minisig file's text
};

struct UpdateManifest {
  shell::SemVer version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<nlohmann::json> platforms;  // an object, when present
  std::optional<PackageEntry> single;       // top-level "url" and "signature"
  nlohmann::json raw;
};

// The platform keys of this build, tried in order: the package is the executable itself.
inline const std::vector<std::string>& default_platform_keys() {
  static const std::vector<std::string> keys{"linux-x86_64"};
  return keys;
}

shell::Result<UpdateManifest> parse_manifest(std::string_view body);
// The first listed key present in "platforms"; a manifest without "platforms" offers its
// top-level package. A failure when neither gives one.
shell::Result<PackageEntry> select_package(const UpdateManifest& manifest, std::span<const std::string> keys);

}  // namespace murtavine::updater
