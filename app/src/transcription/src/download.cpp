/*
 * Fetches a model's files from a configurable hub into the model's folder. download_model goes
 * through the catalogue entry in order, skips files already in place, and fetches each of the
 * others under a ".partial" name. The downloader's callbacks feed a FileProgress, which hashes the
 * chunks and spaces out the progress events. A file gets its final name after its digest matches
 * or, where none is catalogued, after it proves large enough. The first failure ends the call, but
 * files finished earlier stay, so a later call continues with the rest.
 */
#include "murtavine/app/transcription/download.hpp"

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

#include "murtavine/client/download.hpp"
#include "murtavine/app/transcription/errors.hpp"

#ifndef MURTAVINE_MODEL_HUB_URL_DEFAULT
// A build may define these defaults; the environment can replace the address and the owner at run
// time.
#define MURTAVINE_MODEL_HUB_URL_DEFAULT ""
#endif
#ifndef MURTAVINE_MODEL_HUB_OWNER_DEFAULT
#define MURTAVINE_MODEL_HUB_OWNER_DEFAULT ""
#endif
#ifndef MURTAVINE_MODEL_HUB_LOOPBACK_HTTP
// Set at build time only: hub_settings_from_environment reads no variable for it.
#define MURTAVINE_MODEL_HUB_LOOPBACK_HTTP 0
#endif

namespace murtavine::app::transcription {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string os_text(int err) { return std::system_category().message(err); }

// JSON has no number for NaN or infinity, so such a value is written as null.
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

// A zero whole gives NaN or infinity, which the codec above writes as null. Catalogued sizes are
// approximate, so the result can pass 1.0 slightly.
float ratio_f32(std::uint64_t part, std::uint64_t whole) {
  return static_cast<float>(part) / static_cast<float>(whole);
}

// Where one file's bytes stand, for the progress events and the digest.
struct FileProgress {
  // These four are borrowed from download_model, so the object must not outlive the loop pass that
  // fills it.
  const ModelSpec* spec = nullptr;
  const ModelFileSpec* file = nullptr;
  const ProgressSink* progress = nullptr;
  const DownloadClock* clock = nullptr;
  std::uint64_t done = 0;  // of the earlier files
  // The sum of the catalogued sizes, not of the announced lengths.
  std::uint64_t model_total = 0;
  // The length the server announced, or else the catalogued size.
  std::uint64_t file_total = 0;
  std::uint64_t since_event = 0;
  Clock::time_point last_event;
  // Set when the catalogue gives a digest; its presence later decides which check the finished
  // file gets.
  std::optional<crypto_hash_sha256_state> sha;

  // A null pointer or an empty function falls back to the steady clock.
  Clock::time_point now() const { return clock != nullptr && *clock ? (*clock)() : Clock::now(); }

  // done_bytes covers the whole model: 600 bytes of earlier files plus 200 of this one, out of
  // 1000, give 0.8.
  void emit(std::uint64_t received_bytes, std::uint64_t total_bytes, std::uint64_t done_bytes) const {
    if (*progress) {
      (*progress)(DownloadProgress{std::string(model_id_text(spec->id)), std::string(file->name), received_bytes,
                                   total_bytes, ratio_f32(done_bytes, model_total)});
    }
  }

  // Starting the timer here means the first event waits for a full interval or for enough bytes,
  // not for the first chunk.
  void start(const download::Started& s) {
    file_total = s.length ? *s.length : file->size;
    last_event = now();
    if (!file->sha256.empty()) {
      sha.emplace();
      crypto_hash_sha256_init(&*sha);
    }
  }

  // Hashes each chunk as it arrives, so the finished file need not be read again.
  void chunk(const download::Progress& p) {
    if (sha) {
      crypto_hash_sha256_update(&*sha, reinterpret_cast<const unsigned char*>(p.chunk.data()), p.chunk.size());
    }
    since_event += p.chunk.size();
    const auto at = now();
    // Either limit is enough. On a fast link the byte count triggers events, on a slow one the
    // elapsed time does, and both start afresh after an event.
    if (at - last_event >= kProgressInterval || since_event > kProgressBytes) {
      emit(p.received, file_total, done + p.received);
      last_event = at;
      since_event = 0;
    }
  }
};

// Turns a downloader failure into the error shown to the user. Kinds that have a system error
// number add its text; those without a wording of their own fall through to the end.
MurtavineError failure_text(const download::Error& e, const std::string& url, const std::string& file,
                            const fs::path& partial) {
  using download::ErrorKind;
  switch (e.kind) {
    case ErrorKind::setup:
      return download_error("Failed to build HTTP client: " + e.detail);
    case ErrorKind::address_refused:
      return download_error("Failed to build HTTP client: the model hub address must use https");
    case ErrorKind::redirect_refused:
      return download_error("GET " + url + " failed: redirect to an address that is not https");
    case ErrorKind::status:
      return download_error("HTTP " + status_with_reason(e.status) + " for " + url);
    case ErrorKind::unframed:
      return download_error("GET " + url + " failed: the response gives neither a length nor chunks, " +
                            "so a complete body cannot be told from a broken one");
    case ErrorKind::open_failed:
      return download_error("Failed to create " + partial.string() + ": " + os_text(e.os_error));
    case ErrorKind::write_failed:
      return download_error("Write error for " + file + ": " + os_text(e.os_error));
    case ErrorKind::incomplete:
      return download_error("Stream error: received " + std::to_string(e.received) + " of the " +
                            std::to_string(e.length.value_or(0)) + " bytes announced");
    case ErrorKind::no_response:
      return download_error("GET " + url + " failed: no response");
    case ErrorKind::too_large:
      return download_error("GET " + url + " failed: the file is larger than expected");
    case ErrorKind::cancelled:
      return download_error("GET " + url + " failed: cancelled");
    case ErrorKind::too_many_redirects:
    case ErrorKind::transport:
      break;
  }
  // Separates a transfer that broke off midway from a request that failed before any body arrived.
  if (e.body_started) return download_error("Stream error: " + e.detail);
  return download_error("GET " + url + " failed: " + e.detail);
}

}  // namespace

// A variable that is set but empty counts as unset, so the build's default stays. Trailing slashes
// are then stripped, because model_file_url adds its own separator.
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

// The parts are joined as they stand, with no escaping, so they must already be fit for a URL.
std::string model_file_url(const HubSettings& hub, const ModelSpec& spec, std::string_view file) {
  return hub.base_url + "/" + hub.owner + "/" + std::string(spec.repository_name) + "/resolve/main/" +
         std::string(file);
}

// overallProgress needs its own codec because the ratio may not be finite.
const Record<DownloadProgress>& murtavine_record(const DownloadProgress*) {
  static const Record<DownloadProgress> r{
      "DownloadProgress",
      {field("modelId", &DownloadProgress::model_id), field("file", &DownloadProgress::file),
       field("receivedBytes", &DownloadProgress::received_bytes), field("totalBytes", &DownloadProgress::total_bytes),
       field("overallProgress", &DownloadProgress::overall_progress, f32_or_null_codec())}};
  return r;
}

// 404 gives "404 Not Found"; a code outside the table, such as 599, gives "599 <unknown status
// code>".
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

// Blocks until every file is in place or one fails. An empty progress function is allowed and
// simply reports nothing.
Result<void> download_model(const shell::Paths& paths, const ModelSpec& spec, const HubSettings& hub,
                            const ProgressSink& progress, const DownloadClock& clock) {
  ASSIGN_OR_RETURN(auto dir_result, model_dir(paths, spec.id));
  const fs::path& dir = dir_result;
  std::error_code ec;
  // A folder that already exists is not an error.
  fs::create_directories(dir, ec);
  if (ec) return model_error("Failed to create model dir: " + ec.message());
  for (const auto& file : spec.files) {
    fs::remove(dir / (std::string(file.name) + ".partial"), ec);  // stale leftovers; failures do not matter
  }

  const download::SchemeRule schemes{hub.allow_loopback_http};
  // Checked ahead of the loop, so a refused address fails the call even when every file is already
  // present. The wording matches the address_refused case in failure_text.
  if (!download::address_allowed(schemes, hub.base_url + "/")) {
    return download_error("Failed to build HTTP client: the model hub address must use https");
  }
  download::Downloader downloader;  // one handle, so the files share a connection

  std::uint64_t model_total = 0;
  // Needed before the first event, as the divisor of the overall ratio.
  for (const auto& file : spec.files) model_total += file.size;
  std::uint64_t done = 0;

  for (const auto& file : spec.files) {
    const fs::path final_path = dir / std::string(file.name);
    struct stat st {};
    // Files fetched here get their final name after their checks, so one found under that name
    // with a plausible size is taken as finished. A smaller one is fetched again.
    if (::stat(final_path.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) >= kMinPlausibleFileBytes) {
      const auto size = static_cast<std::uint64_t>(st.st_size);
      // Counts the size on disk, which may differ a little from the catalogued one used in
      // model_total.
      done += size;
      if (progress) {
        // Received equals total here, so a skipped file is shown as complete.
        progress(DownloadProgress{std::string(model_id_text(spec.id)), std::string(file.name), size, size,
                                  ratio_f32(done, model_total)});
      }
      continue;
    }

    const std::string url = model_file_url(hub, spec, file.name);
    const fs::path partial = dir / (std::string(file.name) + ".partial");
    // A new object for each file, so the hash, the counters and the timer do not carry over.
    FileProgress t;
    t.spec = &spec;
    t.file = &file;
    t.progress = &progress;
    t.clock = &clock;
    t.done = done;
    t.model_total = model_total;

    download::Options options;
    options.schemes = schemes;
    options.max_redirects = kMaxRedirects;
    options.connect_timeout = std::chrono::seconds(kConnectTimeoutSeconds);
    options.stall_timeout = std::chrono::seconds(kStallSeconds);
    // Without a length or chunked framing, a broken connection would look like a normal end of the
    // body; such a response fails as unframed.
    options.require_framing = true;
    // Both callbacks hold t by reference, which works because t lives until after fetch returns.
    options.on_start = [&t](const download::Started& s) { t.start(s); };
    options.on_progress = [&t](const download::Progress& p) { t.chunk(p); };
    // Should a partial file remain after a failed fetch, the clean-up loop of the next call
    // removes it.
    ASSIGN_OR_RETURN(const auto fetched, downloader.fetch(url, download::Target::file(partial), options),
                     [&](const download::Error& e) { return failure_text(e, url, std::string(file.name), partial); });
    const std::uint64_t received = fetched.received;

    if (t.sha) {
      unsigned char digest[crypto_hash_sha256_BYTES];
      crypto_hash_sha256_final(&*t.sha, digest);
      // Two hex digits for each of the 32 digest bytes and a closing NUL make 65 characters.
      char hex[crypto_hash_sha256_BYTES * 2 + 1];
      sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
      // sodium_bin2hex writes lower-case digits, so the catalogued digest must be lower-case for
      // this comparison to match.
      if (std::string_view(hex) != file.sha256) {
        fs::remove(partial, ec);
        return integrity_error("SHA-256 mismatch for " + std::string(file.name) + ": expected " +
                               std::string(file.sha256) + ", got " + hex);
      }
    } else if (received < kMinPlausibleFileBytes) {
      // With no digest to compare, the size is the one check on the content, and it catches a
      // short error page sent in place of the file.
      fs::remove(partial, ec);
      return download_error("Download of " + std::string(file.name) + " appears empty: received " +
                            std::to_string(received) + " bytes. The server may have returned an error page.");
    }
    // Both names are in the same folder, so the rename is a single step: the final name does not
    // show a half-written file, and a too-small file already there is replaced.
    if (std::rename(partial.c_str(), final_path.c_str()) != 0) {
      return download_error("Failed to rename " + partial.string() + " \u2192 " + final_path.string() + ": " +
                            os_text(errno));
    }
    // Adds the bytes actually received. The total is updated before the event below, so the ratio
    // already includes this file.
    done += received;
    // Sent regardless of the interval, so a file small enough to cause no event in chunk still
    // reports its end.
    t.emit(received, t.file_total, done);
  }
  return {};
}

}  // namespace murtavine::app::transcription
