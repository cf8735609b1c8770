/*
 * Builds the application's config, data and cache directories from the environment and the
 * identifier. Paths are only computed, not created, and the environment is read anew on each call.
 */
#include "murtavine/shell/paths.hpp"

#include <cstdlib>

namespace murtavine::shell {
namespace {

// $<xdg_var> when absolute, else $HOME/<fallback>.
Result<std::filesystem::path> base_dir(const char* xdg_var, const char* fallback) {
  // A relative or empty value is ignored. With id "app", XDG_CONFIG_HOME=/tmp/c gives /tmp/c/app;
  // without it, HOME=/home/u gives /home/u/.config/app.
  if (const char* v = std::getenv(xdg_var); v && *v == '/') return std::filesystem::path(v);
  const char* home = std::getenv("HOME");
  if (!home || *home != '/') return Failure{"unknown path: neither " + std::string(xdg_var) + " nor HOME is set"};
  return std::filesystem::path(home) / fallback;
}

Result<std::filesystem::path> app_dir(const std::string& id, const char* xdg_var, const char* fallback) {
  // Without an identifier the result would be the base directory that other programs share.
  if (id.empty()) return Failure{"unknown path: no application identifier"};
  auto base = base_dir(xdg_var, fallback);
  if (!base) return base;
  return base.value() / id;
}

}  // namespace

Result<std::filesystem::path> Paths::app_config_dir() const {
  return app_dir(identifier_, "XDG_CONFIG_HOME", ".config");
}
Result<std::filesystem::path> Paths::app_data_dir() const {
  return app_dir(identifier_, "XDG_DATA_HOME", ".local/share");
}
Result<std::filesystem::path> Paths::app_local_data_dir() const { return app_data_dir(); }
Result<std::filesystem::path> Paths::app_cache_dir() const { return app_dir(identifier_, "XDG_CACHE_HOME", ".cache"); }

}  // namespace murtavine::shell
