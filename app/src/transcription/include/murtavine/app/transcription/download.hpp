#pragma once
// Fetching a catalogued model's files from the model hub into its folder.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "murtavine/client/error.hpp"
#include "murtavine/client/record.hpp"
#include "murtavine/client/result.hpp"
#include "murtavine/shell/paths.hpp"
#include "murtavine/app/transcription/models.hpp"

namespace murtavine::app::transcription {

inline constexpr std::string_view kDownloadProgressEvent = "speech://download-progress";
inline constexpr long kMaxRedirects = 10;
inline constexpr std::uint64_t kMinPlausibleFileBytes = 1024;  // below: an error page, not a model file
inline constexpr auto kProgressInterval = std::chrono::milliseconds(200);
inline constexpr std::uint64_t kProgressBytes = 999'999;  // more than this since the last event sends one
inline constexpr long kConnectTimeoutSeconds = 30;
inline constexpr long kStallSeconds = 120;  // a transfer below 1 byte/s this long fails

// Where models come from. `base_url` is "https://host[:port]" (no trailing slash).
struct HubSettings {
  std::string base_url;
  std::string owner;
  bool allow_loopback_http = false;  // plain http only to 127.0.0.0/8, ::1 or localhost
};
// Build defaults, overridden by MURTAVINE_MODEL_HUB_URL and MURTAVINE_MODEL_HUB_OWNER.
HubSettings hub_settings_from_environment();

// "{base}/{owner}/{repository}/resolve/main/{file}".
std::string model_file_url(const HubSettings& hub, const ModelSpec& spec, std::string_view file);

struct DownloadProgress {
  std::string model_id;
  std::string file;
  std::uint64_t received_bytes = 0;
  std::uint64_t total_bytes = 0;
  float overall_progress = 0.0F;  // written as null when not finite
};
const Record<DownloadProgress>& murtavine_record(const DownloadProgress*);

using ProgressSink = std::function<void(const DownloadProgress&)>;

// "404 Not Found"; unknown codes "599 <unknown status code>".
std::string status_with_reason(long status);

// The clock that paces the progress events; empty means the steady clock (tests pass their own).
using DownloadClock = std::function<std::chrono::steady_clock::time_point()>;

Result<void> download_model(const shell::Paths& paths, const ModelSpec& spec, const HubSettings& hub,
                            const ProgressSink& progress, const DownloadClock& clock = {});

}  // namespace murtavine::app::transcription
