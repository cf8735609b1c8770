#pragma once
// The updater's HTTPS transfers and their texts: TLS verified, HTTPS only (redirects included).
#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "murtavine/shell/result.hpp"

namespace murtavine::updater::detail {

inline constexpr std::chrono::seconds kConnectTimeout{30};
// A transfer that moves no byte for this long is abandoned instead of hanging.
inline constexpr std::chrono::seconds kStallTimeout{60};
inline constexpr long kMaxRedirects = 5;

struct TransferOptions {
  std::optional<std::filesystem::path> ca_file;  // else the system's trust store
  const std::atomic<bool>* cancel = nullptr;     // set: the transfer stops
};

struct TextResponse {
  long status = 0;
  std::string body;
};

// True for an "https://" address (scheme in any letter case).
bool is_https_url(std::string_view url);

// GET with "Accept: application/json"; bodies above `max_bytes` fail.
shell::Result<TextResponse> get_text(const std::string& url, const TransferOptions& options, std::size_t max_bytes);
// GET written to `fd`; a status outside 2xx, a short body or one above `max_bytes` fails.
shell::Result<void> download_to_fd(const std::string& url, const TransferOptions& options, int fd,
                                   std::size_t max_bytes);

}  // namespace murtavine::updater::detail
