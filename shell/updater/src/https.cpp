#include "https.hpp"

#include <curl/curl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>

namespace murtavine::updater::detail {
namespace {

using shell::Failure;
using shell::Result;

constexpr const char* kUserAgent = "Murtavine-Updater";

bool curl_ready() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

struct Sink {
  std::size_t max_bytes = 0;
  std::size_t written = 0;
  bool too_large = false;
  bool write_failed = false;
  std::string* text = nullptr;
  int fd = -1;
};

size_t on_data(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  if (sink->written + n > sink->max_bytes) {
    sink->too_large = true;
    return 0;
  }
  if (sink->text) {
    sink->text->append(data, n);
  } else {
    std::size_t done = 0;
    while (done < n) {
      const ssize_t w = write(sink->fd, data + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        sink->write_failed = true;
        return 0;
      }
      done += static_cast<std::size_t>(w);
    }
  }
  sink->written += n;
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancel = static_cast<const std::atomic<bool>*>(user);
  return cancel && cancel->load() ? 1 : 0;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

Result<long> perform(const std::string& url, const TransferOptions& options, Sink& sink, bool want_json) {
  if (!is_https_url(url)) return Failure{"update addresses must use HTTPS"};
  if (!curl_ready()) return Failure{"the HTTP library failed to start"};
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return Failure{"the HTTP library failed to start"};
  CURL* c = curl.get();
  char error[CURL_ERROR_SIZE] = {};
  std::unique_ptr<curl_slist, ListDeleter> headers;
  if (want_json) headers.reset(curl_slist_append(nullptr, "Accept: application/json"));

  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (options.ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file->c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::chrono::milliseconds(kConnectTimeout).count()));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(kStallTimeout.count()));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.max_bytes));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, options.cancel);
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  const CURLcode rc = curl_easy_perform(c);
  if (sink.too_large || rc == CURLE_FILESIZE_EXCEEDED) return Failure{"the update server's answer is too large"};
  if (sink.write_failed) return Failure{"cannot write the downloaded update"};
  if (rc == CURLE_ABORTED_BY_CALLBACK) return Failure{"the update transfer was cancelled"};
  if (rc != CURLE_OK)
    return Failure{std::string("update request failed: ") + (error[0] ? error : curl_easy_strerror(rc))};
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

}  // namespace

bool is_https_url(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() <= kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    char ch = url[i];
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (ch != kScheme[i]) return false;
  }
  return true;
}

Result<TextResponse> get_text(const std::string& url, const TransferOptions& options, std::size_t max_bytes) {
  TextResponse response;
  Sink sink;
  sink.max_bytes = max_bytes;
  sink.text = &response.body;
  ASSIGN_OR_RETURN(auto status, perform(url, options, sink, true));
  response.status = status;
  return response;
}

Result<void> download_to_fd(const std::string& url, const TransferOptions& options, int fd, std::size_t max_bytes) {
  Sink sink;
  sink.max_bytes = max_bytes;
  sink.fd = fd;
  ASSIGN_OR_RETURN(auto status, perform(url, options, sink, false));
  if (status < 200 || status > 299) return Failure{"the update download answered status " + std::to_string(status)};
  return {};
}

}  // namespace murtavine::updater::detail
