#include "murtavine/transcription/download.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "murtavine/transcription/errors.hpp"

#ifndef MURTAVINE_MODEL_HUB_URL_DEFAULT
#define MURTAVINE_MODEL_HUB_URL_DEFAULT ""
#endif
#ifndef MURTAVINE_MODEL_HUB_OWNER_DEFAULT
#define MURTAVINE_MODEL_HUB_OWNER_DEFAULT ""
#endif
#ifndef MURTAVINE_MODEL_HUB_LOOPBACK_HTTP
#define MURTAVINE_MODEL_HUB_LOOPBACK_HTTP 0
#endif

namespace murtavine::transcription {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string os_text(int err) { return std::system_category().message(err); }

Codec<float> f32_or_null_codec() {
  Codec<float> c;
  c.read = [](const nlohmann::json& v, const ReadContext&, float& out) -> std::optional<ReadError> {
    double d = 0;
    if (auto err = record_detail::read_double(v, d)) return err;
    out = static_cast<float>(d);
    return std::nullopt;
  };
  c.write = [](const float& v) {
    return std::isfinite(v) ? nlohmann::ordered_json(static_cast<double>(v)) : nlohmann::ordered_json(nullptr);
  };
  return c;
}

float ratio_f32(std::uint64_t part, std::uint64_t whole) {
  return static_cast<float>(part) / static_cast<float>(whole);
}

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]" || host == "::1") return true;
  return host.substr(0, 4) == "127." && host.find_first_not_of("0123456789.") == std::string_view::npos;
}

// "https://..." always; "http://..." only to a loopback host when the build allows it.
bool allowed_address(const HubSettings& hub, const std::string& url) {
  if (url.rfind("https://", 0) == 0) return true;
  if (!hub.allow_loopback_http || url.rfind("http://", 0) != 0) return false;
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  char* host = nullptr;
  if (curl_url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return false;
  const bool ok = is_loopback_host(host);
  curl_free(host);
  return ok;
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};

// One file's transfer over one response (one hop of a redirect chain).
struct Transfer {
  CURL* easy = nullptr;
  const ModelSpec* spec = nullptr;
  const ModelFileSpec* file = nullptr;
  const ProgressSink* progress = nullptr;
  fs::path partial;
  std::uint64_t done = 0;
  std::uint64_t model_total = 0;

  // Outcome of the hop.
  bool body_started = false;
  bool redirect = false;
  std::optional<MurtavineError> failure;  // set by our callbacks; ends the command
  long status = 0;
  std::string url;
  std::string location;  // the Location header of the current response
  bool chunked = false;  // the current response's body is sent in chunks

  int fd = -1;
  std::uint64_t file_total = 0;
  std::optional<std::uint64_t> announced;  // the Content-Length of the body, when it has one
  std::uint64_t received = 0;
  std::uint64_t since_event = 0;
  Clock::time_point last_event;
  const DownloadClock* clock = nullptr;
  std::optional<crypto_hash_sha256_state> sha;

  ~Transfer() { close_file(); }
  int close_file() {
    if (fd < 0) return 0;
    const int rc = ::close(fd);
    fd = -1;
    return rc == 0 ? 0 : errno;
  }

  Clock::time_point now() const { return clock != nullptr && *clock ? (*clock)() : Clock::now(); }

  void emit(std::uint64_t received_bytes, std::uint64_t total_bytes, std::uint64_t done_bytes) const {
    if (*progress) {
      (*progress)(DownloadProgress{std::string(model_id_text(spec->id)), std::string(file->name), received_bytes,
                                   total_bytes, ratio_f32(done_bytes, model_total)});
    }
  }

  // End of a header block: decide what this response is.
  bool on_headers_done() {
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200) return true;  // an interim response; the real one follows
    if (status >= 300 && status < 400 && !location.empty()) {
      redirect = true;
      return false;  // the body of a redirect is not wanted
    }
    if (status < 200 || status > 299) {
      failure = download_error("HTTP " + status_with_reason(status) + " for " + url);
      return false;
    }
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    long version = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version);
    // An HTTP/1 body with neither a length nor chunks ends when the connection closes, so a
    // connection broken half-way would pass for a whole file. HTTP/2 and later frame the end.
    if (length < 0 && !chunked && version < CURL_HTTP_VERSION_2_0) {
      failure = download_error("GET " + url + " failed: the response gives neither a length nor chunks, " +
                               "so a complete body cannot be told from a broken one");
      return false;
    }
    if (length >= 0) announced = static_cast<std::uint64_t>(length);
    file_total = length >= 0 ? static_cast<std::uint64_t>(length) : file->size;
    fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      failure = download_error("Failed to create " + partial.string() + ": " + os_text(errno));
      return false;
    }
    last_event = now();
    if (!file->sha256.empty()) {
      sha.emplace();
      crypto_hash_sha256_init(&*sha);
    }
    body_started = true;
    return true;
  }

  bool on_chunk(const char* data, std::size_t size) {
    if (!body_started) return true;
    if (sha) crypto_hash_sha256_update(&*sha, reinterpret_cast<const unsigned char*>(data), size);
    for (std::size_t off = 0; off < size;) {
      const ssize_t n = ::write(fd, data + off, size - off);
      if (n < 0) {
        if (errno == EINTR) continue;
        failure = download_error("Write error for " + std::string(file->name) + ": " + os_text(errno));
        return false;
      }
      off += static_cast<std::size_t>(n);
    }
    received += size;
    since_event += size;
    const auto at = now();
    if (at - last_event >= kProgressInterval || since_event > kProgressBytes) {
      emit(received, file_total, done + received);
      last_event = at;
      since_event = 0;
    }
    return true;
  }

  static std::size_t header_cb(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    std::string_view line(data, n);
    if (line == "\r\n" || line == "\n") return t->on_headers_done() ? n : 0;
    if (line.substr(0, 5) == "HTTP/") {  // a new response begins
      t->location.clear();
      t->chunked = false;
    }
    constexpr std::string_view kTransferEncoding = "transfer-encoding:";
    if (line.size() > kTransferEncoding.size()) {
      std::string lower(line);
      for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (lower.rfind(kTransferEncoding, 0) == 0 && lower.find("chunked") != std::string::npos) t->chunked = true;
    }
    constexpr std::string_view kLocation = "location:";
    if (line.size() > kLocation.size()) {
      std::string head(line.substr(0, kLocation.size()));
      for (auto& ch : head) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (head == kLocation) {
        line.remove_prefix(kLocation.size());
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' '))
          line.remove_suffix(1);
        t->location.assign(line);
      }
    }
    return n;
  }
  static std::size_t write_cb(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    return t->on_chunk(data, n) ? n : 0;
  }
};

// The Location target against the address that answered with it; "" when it cannot be read.
std::string resolve_location(const std::string& base, const std::string& location) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return {};
  if (curl_url_set(u.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK) return {};
  char* out = nullptr;
  if (curl_url_get(u.get(), CURLUPART_URL, &out, 0) != CURLUE_OK) return {};
  std::string result(out);
  curl_free(out);
  return result;
}

std::string curl_text(CURLcode code, const char* errbuf) {
  return errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(code));
}

}  // namespace

HubSettings hub_settings_from_environment() {
  HubSettings hub{MURTAVINE_MODEL_HUB_URL_DEFAULT, MURTAVINE_MODEL_HUB_OWNER_DEFAULT,
                  MURTAVINE_MODEL_HUB_LOOPBACK_HTTP != 0};
  if (const char* url = std::getenv("MURTAVINE_MODEL_HUB_URL"); url != nullptr && *url != '\0') hub.base_url = url;
  if (const char* owner = std::getenv("MURTAVINE_MODEL_HUB_OWNER"); owner != nullptr && *owner != '\0') {
    hub.owner = owner;
  }
  while (!hub.base_url.empty() && hub.base_url.back() == '/') hub.base_url.pop_back();
  return hub;
}

std::string model_file_url(const HubSettings& hub, const ModelSpec& spec, std::string_view file) {
  return hub.base_url + "/" + hub.owner + "/" + std::string(spec.repository_name) + "/resolve/main/" +
         std::string(file);
}

const Record<DownloadProgress>& murtavine_record(const DownloadProgress*) {
  static const Record<DownloadProgress> r{
      "DownloadProgress",
      {field("modelId", &DownloadProgress::model_id), field("file", &DownloadProgress::file),
       field("receivedBytes", &DownloadProgress::received_bytes), field("totalBytes", &DownloadProgress::total_bytes),
       field("overallProgress", &DownloadProgress::overall_progress, f32_or_null_codec())}};
  return r;
}

std::string status_with_reason(long status) {
  static const std::pair<long, const char*> kReasons[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  for (const auto& [code, reason] : kReasons) {
    if (code == status) return std::to_string(status) + " " + reason;
  }
  return std::to_string(status) + " <unknown status code>";
}

Result<void> download_model(const shell::Paths& paths, const ModelSpec& spec, const HubSettings& hub,
                            const ProgressSink& progress, const DownloadClock& clock) {
  ASSIGN_OR_RETURN(auto dir_result, model_dir(paths, spec.id));
  const fs::path dir = dir_result;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return model_error("Failed to create model dir: " + ec.message());
  for (const auto& file : spec.files) {
    fs::remove(dir / (std::string(file.name) + ".partial"), ec);  // stale leftovers; failures do not matter
  }

  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return download_error("Failed to build HTTP client: cannot create a transfer handle");
  if (!allowed_address(hub, hub.base_url + "/")) {
    return download_error("Failed to build HTTP client: the model hub address must use https");
  }

  std::uint64_t model_total = 0;
  for (const auto& file : spec.files) model_total += file.size;
  std::uint64_t done = 0;

  for (const auto& file : spec.files) {
    const fs::path final_path = dir / std::string(file.name);
    struct stat st {};
    if (::stat(final_path.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) >= kMinPlausibleFileBytes) {
      const auto size = static_cast<std::uint64_t>(st.st_size);
      done += size;
      if (progress) {
        progress(DownloadProgress{std::string(model_id_text(spec.id)), std::string(file.name), size, size,
                                  ratio_f32(done, model_total)});
      }
      continue;
    }

    const std::string url = model_file_url(hub, spec, file.name);
    Transfer t;
    t.easy = easy.get();
    t.spec = &spec;
    t.file = &file;
    t.progress = &progress;
    t.clock = &clock;
    t.partial = dir / (std::string(file.name) + ".partial");
    t.done = done;
    t.model_total = model_total;
    t.url = url;

    std::string hop = url;
    for (long redirects = 0;; ++redirects) {
      char errbuf[CURL_ERROR_SIZE] = {0};
      curl_easy_reset(easy.get());
      curl_easy_setopt(easy.get(), CURLOPT_URL, hop.c_str());
      curl_easy_setopt(easy.get(), CURLOPT_HTTPGET, 1L);
      curl_easy_setopt(easy.get(), CURLOPT_FOLLOWLOCATION, 0L);  // followed here, each hop checked
      curl_easy_setopt(easy.get(), CURLOPT_PROTOCOLS_STR, "http,https");
      curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(easy.get(), CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
      curl_easy_setopt(easy.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(easy.get(), CURLOPT_LOW_SPEED_TIME, kStallSeconds);
      curl_easy_setopt(easy.get(), CURLOPT_ERRORBUFFER, errbuf);
      curl_easy_setopt(easy.get(), CURLOPT_HEADERFUNCTION, &Transfer::header_cb);
      curl_easy_setopt(easy.get(), CURLOPT_HEADERDATA, &t);
      curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &Transfer::write_cb);
      curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &t);
      t.redirect = false;
      t.status = 0;
      const CURLcode rc = curl_easy_perform(easy.get());
      if (t.failure) return *t.failure;
      if (t.redirect) {
        const std::string next = resolve_location(hop, t.location);
        if (redirects >= kMaxRedirects) {
          return download_error("GET " + url + " failed: Maximum (" + std::to_string(kMaxRedirects) +
                                ") redirects followed");
        }
        if (!allowed_address(hub, next)) {
          return download_error("GET " + url + " failed: redirect to an address that is not https");
        }
        hop = next;
        continue;
      }
      if (rc != CURLE_OK) {
        if (t.body_started) return download_error("Stream error: " + curl_text(rc, errbuf));
        return download_error("GET " + url + " failed: " + curl_text(rc, errbuf));
      }
      if (!t.body_started) return download_error("GET " + url + " failed: no response");
      break;
    }

    if (t.announced && t.received != *t.announced) {
      return download_error("Stream error: received " + std::to_string(t.received) + " of the " +
                            std::to_string(*t.announced) + " bytes announced");
    }
    if (const int err = t.close_file(); err != 0) {
      return download_error("Write error for " + std::string(file.name) + ": " + os_text(err));
    }
    if (t.sha) {
      unsigned char digest[crypto_hash_sha256_BYTES];
      crypto_hash_sha256_final(&*t.sha, digest);
      char hex[crypto_hash_sha256_BYTES * 2 + 1];
      sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
      if (std::string_view(hex) != file.sha256) {
        fs::remove(t.partial, ec);
        return integrity_error("SHA-256 mismatch for " + std::string(file.name) + ": expected " +
                               std::string(file.sha256) + ", got " + hex);
      }
    } else if (t.received < kMinPlausibleFileBytes) {
      fs::remove(t.partial, ec);
      return download_error("Download of " + std::string(file.name) + " appears empty: received " +
                            std::to_string(t.received) + " bytes. The server may have returned an error page.");
    }
    if (std::rename(t.partial.c_str(), final_path.c_str()) != 0) {
      return download_error("Failed to rename " + t.partial.string() + " \u2192 " + final_path.string() + ": " +
                            os_text(errno));
    }
    done += t.received;
    t.emit(t.received, t.file_total, done);
  }
  return {};
}

}  // namespace murtavine::transcription
