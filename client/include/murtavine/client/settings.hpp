#pragma once
// Service settings: environment, "murtavine.app.json", defaults; building and re-pointing the client.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "murtavine/client/error.hpp"
#include "murtavine/client/service_client.hpp"

namespace murtavine {

inline constexpr std::string_view kConfigFileName = "murtavine.app.json";
inline constexpr std::string_view kDefaultBaseUrl = "http://127.0.0.1:8000/v1";
inline constexpr std::uint64_t kDefaultTimeoutMs = 5000;
inline constexpr std::string_view kBaseUrlSuffix = "/v1";

/// Base URL, request timeout and root, the input of build_client.
struct ServiceSettings {
  std::string base_url;
  std::string root;
  std::uint64_t timeout_ms = kDefaultTimeoutMs;
};

/// One section of the configuration file.
struct MurtavineFileConfig {
  std::optional<std::string> base_url;
  std::optional<std::uint64_t> timeout_ms;
  std::optional<std::string> root;
};

/// The whole configuration file.
struct AppConfigFile {
  std::optional<MurtavineFileConfig> api;
  std::optional<MurtavineFileConfig> murtavine;
};

/// Where settings come from; tests substitute their own.
struct SettingsSources {
  /// Value of a variable, nullopt when unset or not valid UTF-8.
  std::function<std::optional<std::string>(const char*)> getenv;
  /// Current directory; nullopt when it cannot be determined.
  std::optional<std::filesystem::path> current_dir;
  /// The directory fixed at build time (empty: none).
  std::filesystem::path build_config_dir;
};

/// The process's environment, current directory and compiled-in directory.
SettingsSources process_sources();
/// Parses configuration-file text; nullopt when it is not exactly one AppConfigFile.
std::optional<AppConfigFile> parse_config_file(std::string_view text);
/// The section in force of the file found from the sources, if any (failures are silent).
std::optional<MurtavineFileConfig> load_config_section(const SettingsSources& sources);
/// Resolves base URL, timeout and root (in that order; the first failure ends it).
Result<ServiceSettings> resolve_settings(const SettingsSources& sources);
/// Resolves from the process and builds the client; called once at start.
Result<ServiceClient> load_client_config();
/// A ServiceClient with a new HTTP client ("Failed to initialize Murtavine client" on failure).
Result<ServiceClient> build_client(const ServiceSettings& settings);
/// Checks an address typed by the user; a new client at "<scheme>://<host>[:port]/v1" with the same root and timeout.
Result<ServiceClient> normalize_base_url(const ServiceClient& current, std::string_view address);

}  // namespace murtavine
