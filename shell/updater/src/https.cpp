/*
 * Fetches the updater's data over HTTPS through the shared download client. get_text collects a
 * small answer in memory and reports its status, while download_to_fd writes a package to an open
 * descriptor. Both take their limits from options_for and turn failures into user-readable text
 * with error_text.
 */
#include "https.hpp"

#include "murtavine/client/download.hpp"

namespace murtavine::updater::detail {
namespace {

using shell::Failure;
using shell::Result;

constexpr const char* kUserAgent = "Murtavine-Updater";

download::Options options_for(const TransferOptions& transfer, std::size_t max_bytes) {
  download::Options o;
  // Plain HTTP is refused even to the local machine.
  o.schemes.allow_loopback_http = false;
  o.max_redirects = kMaxRedirects;
  o.connect_timeout = kConnectTimeout;
  o.stall_timeout = kStallTimeout;
  o.max_bytes = max_bytes;
  o.ca_file = transfer.ca_file;
  o.user_agent = kUserAgent;
  o.cancel = transfer.cancel;
  return o;
}

// Most kinds get a fixed text; the last three keep the client's own detail.
std::string error_text(const download::Error& e) {
  using download::ErrorKind;
  switch (e.kind) {
    case ErrorKind::address_refused:
      return "update addresses must use HTTPS";
    case ErrorKind::setup:
      return "the HTTP library failed to start";
    case ErrorKind::too_large:
      return "the update server's answer is too large";
    case ErrorKind::open_failed:
    case ErrorKind::write_failed:
      return "cannot write the downloaded update";
    case ErrorKind::cancelled:
      return "the update transfer was cancelled";
    case ErrorKind::status:
      return "the update download answered status " + std::to_string(e.status);
    case ErrorKind::redirect_refused:
      return "update request failed: redirect to an address that is not HTTPS";
    case ErrorKind::incomplete:
      // With 300 of 1000 bytes this reads "received 300 of the 1000 bytes announced"; an unknown
      // length prints as 0.
      return "update request failed: received " + std::to_string(e.received) + " of the " +
             std::to_string(e.length.value_or(0)) + " bytes announced";
    case ErrorKind::no_response:
      return "update request failed: no response";
    case ErrorKind::unframed:
    case ErrorKind::too_many_redirects:
    case ErrorKind::transport:
      break;
  }
  return "update request failed: " + e.detail;
}

}  // namespace

bool is_https_url(std::string_view url) { return download::address_allowed({}, url); }

Result<TextResponse> get_text(const std::string& url, const TransferOptions& options, std::size_t max_bytes) {
  TextResponse response;
  auto o = options_for(options, max_bytes);
  o.require_success = false;  // the caller reads 204 and error statuses
  o.headers = {"Accept: application/json"};
  // The body goes straight into response.body; a failed fetch returns here with its text, so
  // callers never see a partial body.
  ASSIGN_OR_RETURN(const auto fetched, download::fetch(url, download::Target::memory(response.body), o), error_text);
  response.status = fetched.status;
  return response;
}

// Does not relax require_success as get_text does, so an error status becomes a failure. After a
// failure the descriptor may hold part of the body and must not be used as a package.
Result<void> download_to_fd(const std::string& url, const TransferOptions& options, int fd, std::size_t max_bytes) {
  RETURN_IF_ERROR(download::fetch(url, download::Target::descriptor(fd), options_for(options, max_bytes)), error_text);
  return {};
}

}  // namespace murtavine::updater::detail
