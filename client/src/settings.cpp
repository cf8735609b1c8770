/*
 * Works out the base URL, timeout and root of the service and builds a ServiceClient from them.
 * load_client_config gathers the process's sources, resolve_settings picks each value from the
 * environment, then the config file, then a default, and build_client creates the HTTP client. The
 * environment and the directories come in through SettingsSources, so resolve_settings can run on
 * made-up ones. normalize_base_url instead derives a new client from an existing one and an
 * address.
 */
#include "murtavine/client/settings.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "murtavine/client/paths.hpp"
#include "murtavine/client/record.hpp"
#include "murtavine/client/text.hpp"
#include "murtavine/client/url.hpp"

#ifndef MURTAVINE_BUILD_CONFIG_DIR
#define MURTAVINE_BUILD_CONFIG_DIR ""
#endif

namespace murtavine {

// The file is decoded from its text: a field given twice makes the whole file count as absent.
const Record<MurtavineFileConfig>& murtavine_record(const MurtavineFileConfig*) {
  static const Record<MurtavineFileConfig> r{
      "MurtavineFileConfig",
      {field("base_url", &MurtavineFileConfig::base_url), field("timeout_ms", &MurtavineFileConfig::timeout_ms),
       field("root", &MurtavineFileConfig::root)},
      DuplicateKeys::kReject};
  return r;
}
const Record<AppConfigFile>& murtavine_record(const AppConfigFile*) {
  static const Record<AppConfigFile> r{
      "AppConfigFile",
      {field("api", &AppConfigFile::api), field("murtavine", &AppConfigFile::murtavine)},
      DuplicateKeys::kReject};
  return r;
}

namespace {

constexpr std::string_view kBaseUrlPrefixMessage =
    "API_BASE_URL/MURTAVINE_API_BASE_URL must start with http:// or https://";
constexpr std::string_view kInvalidUrlMessage = "Murtavine URL must be a valid http:// or https:// URL";
constexpr std::string_view kSchemeMessage = "Murtavine URL must start with http:// or https://";
constexpr std::string_view kHostMessage = "Murtavine URL must include a host";
constexpr std::string_view kBaseOnlyMessage = "Enter the base URL only, without a path, query, or hash";

// Digits only with one optional leading "+", fitting 64 bits.
std::optional<std::uint64_t> parse_timeout(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before it happens. The largest 64-bit value ends in ...1615: with value
    // at 1844674407370955161, a next digit of 5 just fits, while 6 lowers the quotient to ...160
    // and is refused.
    if (value > (UINT64_MAX - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  // Copying an empty file sets failbit on out, not badbit on in, so an empty file yields an empty
  // string instead of nullopt.
  if (in.bad()) return std::nullopt;
  return std::move(out).str();
}

}  // namespace

SettingsSources process_sources() {
  SettingsSources s;
  s.getenv = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    std::string value(v);
    // A value that is not UTF-8 counts as unset, so the next source is tried.
    if (!text::is_valid_utf8(value)) return std::nullopt;
    return value;
  };
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  // If the working directory cannot be found, current_dir stays unset, and load_config_section
  // then skips the build directory as well.
  if (!ec) s.current_dir = std::move(cwd);
  s.build_config_dir = MURTAVINE_BUILD_CONFIG_DIR;
  return s;
}

std::optional<AppConfigFile> parse_config_file(std::string_view text) {
  if (!text::is_valid_utf8(text)) return std::nullopt;
  auto doc = parse_json_document(text);
  if (!doc) return std::nullopt;
  auto file = read_record(murtavine_record(static_cast<const AppConfigFile*>(nullptr)), *doc);
  if (!file) return std::nullopt;
  return std::move(file).value();
}

std::optional<MurtavineFileConfig> load_config_section(const SettingsSources& sources) {
  if (!sources.current_dir) return std::nullopt;
  std::error_code ec;
  std::filesystem::path chosen = *sources.current_dir / kConfigFileName;
  // symlink_status looks at the link itself, so a dangling link counts as present. Whatever is
  // present here ends the search: if it cannot be read or parsed, the build directory is not
  // tried.
  if (!std::filesystem::exists(std::filesystem::symlink_status(chosen, ec))) {
    if (sources.build_config_dir.empty()) return std::nullopt;
    chosen = sources.build_config_dir / kConfigFileName;
    if (!std::filesystem::exists(std::filesystem::symlink_status(chosen, ec))) return std::nullopt;
  }
  auto contents = read_whole_file(chosen);
  if (!contents) return std::nullopt;
  auto file = parse_config_file(*contents);
  if (!file) return std::nullopt;
  // The sections are not merged: with api present, a field set only in murtavine is ignored.
  if (file->api) return file->api;
  if (file->murtavine) return file->murtavine;
  return std::nullopt;
}

Result<ServiceSettings> resolve_settings(const SettingsSources& sources) {
  const auto section = load_config_section(sources);
  auto env = [&](const char* name) { return sources.getenv ? sources.getenv(name) : std::nullopt; };

  ServiceSettings settings;
  std::optional<std::string> base = env("API_BASE_URL");
  // A variable that is set but empty still counts as found, so it blocks the later sources and
  // then fails the prefix test.
  if (!base) base = env("MURTAVINE_API_BASE_URL");
  if (!base && section && section->base_url) base = section->base_url;
  if (!base) base = std::string(kDefaultBaseUrl);
  std::string_view trimmed = text::trim_unicode(*base);
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  if (trimmed.rfind("http://", 0) != 0 && trimmed.rfind("https://", 0) != 0) {
    return backend_error(std::string(kBaseUrlPrefixMessage));
  }
  settings.base_url = std::string(trimmed);

  std::optional<std::uint64_t> timeout;
  if (auto t = env("MURTAVINE_TIMEOUT_MS")) timeout = parse_timeout(*t);
  // Unlike the base URL, a timeout variable that does not parse falls back to the file.
  if (!timeout && section && section->timeout_ms) timeout = section->timeout_ms;
  settings.timeout_ms = timeout.value_or(kDefaultTimeoutMs);

  std::optional<std::string> root = env("MURTAVINE_ROOT");
  if (!root && section && section->root) root = section->root;
  ASSIGN_OR_RETURN(settings.root, normalize_scoped_path(root.value_or(std::string())));
  return settings;
}

Result<ServiceClient> build_client(const ServiceSettings& settings) {
  auto http = HttpClient::create(settings.timeout_ms);
  if (!http) return backend_error("Failed to initialize Murtavine client");
  return ServiceClient(settings.base_url, settings.root, settings.timeout_ms, std::move(http).value());
}

Result<ServiceClient> load_client_config() {
  ASSIGN_OR_RETURN(auto settings, resolve_settings(process_sources()));
  return build_client(settings);
}

Result<ServiceClient> normalize_base_url(const ServiceClient& current, std::string_view address) {
  const auto parsed = url::parse(text::trim_unicode(address));
  if (!parsed) return backend_error(std::string(kInvalidUrlMessage));
  if (parsed->scheme != "http" && parsed->scheme != "https") return backend_error(std::string(kSchemeMessage));
  if (!parsed->host || parsed->host->empty()) return backend_error(std::string(kHostMessage));
  // A bare host parses to the path "/", so that passes. A lone "?" or "#" leaves an empty but
  // present part and is refused.
  if (parsed->path != "/" || parsed->query || parsed->fragment) return backend_error(std::string(kBaseOnlyMessage));
  std::string base = parsed->scheme + "://" + *parsed->host;
  if (parsed->port) base += ":" + std::to_string(*parsed->port);
  base += kBaseUrlSuffix;
  // Root and timeout carry over from the current client, which is itself left unchanged.
  return build_client(ServiceSettings{std::move(base), current.root(), current.timeout_ms()});
}

}  // namespace murtavine
