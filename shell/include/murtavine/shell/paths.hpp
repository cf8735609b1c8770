#pragma once
// Per-application folders, named after the application identifier under the XDG base folders.
#include <filesystem>
#include <string>

#include "murtavine/shell/result.hpp"

namespace murtavine::shell {

class Paths {
 public:
  Paths() = default;
  explicit Paths(std::string identifier) : identifier_(std::move(identifier)) {}

  // $XDG_CONFIG_HOME/<id> (else ~/.config/<id>); creates nothing.
  Result<std::filesystem::path> app_config_dir() const;
  // $XDG_DATA_HOME/<id> (else ~/.local/share/<id>); creates nothing.
  Result<std::filesystem::path> app_data_dir() const;
  // Same base as the data folder on this platform; creates nothing.
  Result<std::filesystem::path> app_local_data_dir() const;
  // $XDG_CACHE_HOME/<id> (else ~/.cache/<id>); creates nothing.
  Result<std::filesystem::path> app_cache_dir() const;

  const std::string& identifier() const { return identifier_; }

 private:
  std::string identifier_;
};

}  // namespace murtavine::shell
