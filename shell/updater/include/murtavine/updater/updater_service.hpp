#pragma once
// The shell's updater service: checks the update endpoint, then downloads, verifies and installs
// the offered package over the running program.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "murtavine/shell/context.hpp"
#include "murtavine/shell/updater.hpp"
#include "murtavine/updater/manifest.hpp"

namespace murtavine::updater {

// A manifest is a few kilobytes; this only bounds a misbehaving server.
inline constexpr std::size_t kMaxManifestBytes = std::size_t{1024} * 1024;

struct UpdaterOptions {
  std::vector<std::string> endpoints;  // HTTPS only
  std::string public_key;              // the packaged key setting
  shell::SemVer current_version;
  std::filesystem::path target;  // the file an update replaces
  std::vector<std::string> platform_keys = default_platform_keys();
  // Trust anchors for the test suite's own certificate authority. The program never sets it:
  // it uses the system's trust store.
  std::optional<std::filesystem::path> ca_file;
};

class UpdaterService final : public shell::Updater {
 public:
  explicit UpdaterService(UpdaterOptions options);
  ~UpdaterService() override;  // stops a running transfer and joins the worker
  UpdaterService(const UpdaterService&) = delete;
  UpdaterService& operator=(const UpdaterService&) = delete;

  // Both queue their work on the updater's own thread; `done` is called from that thread.
  void check(std::function<void(shell::Result<std::optional<shell::UpdateInfo>>)> done) override;
  // Installs what the last successful check offered.
  void download_and_install(std::function<void(shell::Result<void>)> done) override;

  // The same work on the calling thread.
  shell::Result<std::optional<shell::UpdateInfo>> check_now();
  shell::Result<void> download_and_install_now();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The program's updater: the packaged endpoint, key and version, the running executable as the
// file to replace.
shell::Result<std::unique_ptr<shell::Updater>> make_updater(const shell::AppConfig& config);

}  // namespace murtavine::updater
