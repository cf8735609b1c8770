#pragma once
// The updater service's interface; the behaviour (manifest, download, minisign check, install)
// is built separately.
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "murtavine/shell/result.hpp"
#include "murtavine/shell/semver.hpp"

namespace murtavine::shell {

struct UpdateInfo {
  SemVer current_version;
  SemVer version;
  std::optional<std::string> date;
  std::optional<std::string> body;
  nlohmann::json raw_json;
};

class Updater {
 public:
  virtual ~Updater() = default;
  // Both run their waiting work off the main thread; `done` may be called from any thread.
  virtual void check(std::function<void(Result<std::optional<UpdateInfo>>)> done) = 0;
  virtual void download_and_install(std::function<void(Result<void>)> done) = 0;
};

}  // namespace murtavine::shell
