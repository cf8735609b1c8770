/*
 * Downloads one address into a string, an open descriptor or a file, following redirects itself so
 * that each next address passes the same check as the first. Downloader::fetch sets up the curl
 * handle anew for each request and shares one Hop with the curl callbacks. Header lines reach Hop
 * through header_cb, and the blank line after them decides whether the answer is a redirect, a
 * refusal or a body to keep; body bytes then come through write_cb. When Hop turns an answer down
 * it notes why before curl stops, so fetch looks there before it reads curl's own result.
 */
#include "murtavine/client/download.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace murtavine::download {
namespace {

bool curl_ready() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]" || host == "::1") return true;
  return host.substr(0, 4) == "127." && host.find_first_not_of("0123456789.") == std::string_view::npos;
}

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// The host as curl will connect to it, so that the check and the transfer read one address alike.
std::optional<std::string> host_of(const std::string& url) {
  UrlHandle u(curl_url(), &curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* host = nullptr;
  if (curl_url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return std::nullopt;
  std::string out(host);
  curl_free(host);
  return out;
}

// The Location target against the address that answered with it; "" when it cannot be read.
std::string resolve_location(const std::string& base, const std::string& location) {
  UrlHandle u(curl_url(), &curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return {};
  // Setting a second URL on a handle that already holds one resolves it against the first: the
  // target c against the path /a/b gives /a/c, and a full address replaces the base.
  if (curl_url_set(u.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK) return {};
  char* out = nullptr;
  if (curl_url_get(u.get(), CURLUPART_URL, &out, 0) != CURLUE_OK) return {};
  std::string result(out);
  curl_free(out);
  return result;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

// One response of a redirect chain, then the body of the last one.
struct Hop {
  CURL* easy = nullptr;
  const Options* options = nullptr;
  std::string* text = nullptr;
  int fd = -1;
  bool own_fd = false;  // opened here from a path target

  // This response.
  bool redirect = false;
  std::string location;
  bool chunked = false;

  // The accepted body.
  bool body_started = false;
  long status = 0;
  std::optional<std::uint64_t> length;
  std::uint64_t received = 0;
  std::optional<Error> failure;  // set by the callbacks; ends the fetch

  void fail(ErrorKind kind, std::string detail = {}, int os_error = 0) {
    Error e;
    e.kind = kind;
    e.detail = std::move(detail);
    e.status = status;
    e.os_error = os_error;
    e.body_started = body_started;
    e.received = received;
    e.length = length;
    failure = std::move(e);
  }

  // Gives 0 or the errno of the close. Clearing fd makes a second call do nothing, which lets
  // fetch close early to see the error while CloseOnExit still runs afterwards.
  int close_own() {
    if (!own_fd || fd < 0) return 0;
    const int rc = ::close(fd);
    fd = -1;
    return rc == 0 ? 0 : errno;
  }

  bool on_headers_done(const std::function<bool()>& open_target) {
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200) return true;  // an interim response; the real one follows
    // A 3xx without a Location target, such as 304, is no redirect here and goes on to the checks
    // below.
    if (status >= 300 && status < 400 && !location.empty()) {
      redirect = true;
      return false;  // the body of a redirect is not wanted
    }
    if (options->require_success && (status < 200 || status > 299)) {
      fail(ErrorKind::status);
      return false;
    }
    curl_off_t announced = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    long version = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version);
    // An HTTP/1 body with neither a length nor chunks ends when the connection closes, so a
    // connection broken half-way would pass for a whole file. HTTP/2 and later frame the end.
    if (options->require_framing && announced < 0 && !chunked && version < CURL_HTTP_VERSION_2_0) {
      fail(ErrorKind::unframed);
      return false;
    }
    if (announced >= 0) length = static_cast<std::uint64_t>(announced);
    if (length && options->max_bytes && *length > *options->max_bytes) {
      fail(ErrorKind::too_large);
      return false;
    }
    // Opened only now, so a redirect, a refused status or an announced oversize leaves an existing
    // file at the path untouched.
    if (!open_target()) return false;
    body_started = true;
    if (options->on_start) options->on_start(Started{status, length});
    return true;
  }

  bool on_chunk(const char* data, std::size_t size) {
    if (!body_started) return true;
    // Needed besides the check of the announced length, since a body may come without one. With a
    // limit of 10 and 8 received, a chunk of 3 makes 11 and is refused whole, before a byte of it
    // is stored.
    if (options->max_bytes && received + size > *options->max_bytes) {
      fail(ErrorKind::too_large);
      return false;
    }
    if (text != nullptr) {
      text->append(data, size);
    } else {
      for (std::size_t off = 0; off < size;) {
        // write may take only part of the data, so the loop goes on from off. A result of 0 is
        // treated as EIO, as trying again could spin for ever.
        const ssize_t n = ::write(fd, data + off, size - off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          fail(ErrorKind::write_failed, {}, n < 0 ? errno : EIO);
          return false;
        }
        off += static_cast<std::size_t>(n);
      }
    }
    received += size;
    if (options->on_progress) options->on_progress(Progress{std::string_view(data, size), received, length});
    return true;
  }

  void start_response_line(std::string_view line) {
    if (line.substr(0, 5) == "HTTP/") {  // a new response begins
      location.clear();
      chunked = false;
    }
    constexpr std::string_view kTransferEncoding = "transfer-encoding:";
    if (line.size() > kTransferEncoding.size()) {
      // The whole line is lowered here because the value is compared too; for Location just the
      // name is, as the letter case of the target matters.
      const std::string low = lower(line);
      if (low.rfind(kTransferEncoding, 0) == 0 && low.find("chunked") != std::string::npos) chunked = true;
    }
    constexpr std::string_view kLocation = "location:";
    if (line.size() > kLocation.size() && lower(line.substr(0, kLocation.size())) == kLocation) {
      line.remove_prefix(kLocation.size());
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
      while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.remove_suffix(1);
      // A later Location line replaces an earlier one, and a blank target leaves this empty, which
      // on_headers_done takes as no redirect.
      location.assign(line);
    }
  }
};

struct HeaderContext {
  Hop* hop;
  std::function<bool()> open_target;
};

std::size_t header_cb(char* data, std::size_t size, std::size_t count, void* user) {
  auto* ctx = static_cast<HeaderContext*>(user);
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  // curl passes one whole header line per call. Returning a count other than n makes curl stop the
  // transfer, which is how a redirect or a refusal skips the body.
  if (line == "\r\n" || line == "\n") return ctx->hop->on_headers_done(ctx->open_target) ? n : 0;
  ctx->hop->start_response_line(line);
  return n;
}

std::size_t write_cb(char* data, std::size_t size, std::size_t count, void* user) {
  const std::size_t n = size * count;
  return static_cast<Hop*>(user)->on_chunk(data, n) ? n : 0;
}

// A non-zero result makes curl end with CURLE_ABORTED_BY_CALLBACK, which fetch turns into
// ErrorKind::cancelled.
int progress_cb(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancel = static_cast<const std::atomic<bool>*>(user);
  return cancel != nullptr && cancel->load() ? 1 : 0;
}

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

Error error_of(ErrorKind kind, std::string detail = {}) {
  Error e;
  e.kind = kind;
  e.detail = std::move(detail);
  return e;
}

}  // namespace

bool address_allowed(const SchemeRule& rule, std::string_view url) {
  // The prefix is 8 characters long, so more than 8 means something follows it. Plain http needs
  // both the consent of the rule and a loopback host; an http address that curl cannot parse is
  // refused.
  if (url.size() > 8 && starts_with_nocase(url, "https://")) return true;
  if (!rule.allow_loopback_http || !starts_with_nocase(url, "http://")) return false;
  const auto host = host_of(std::string(url));
  return host && is_loopback_host(*host);
}

struct Downloader::Handle {
  CURL* easy = nullptr;
  ~Handle() {
    if (easy != nullptr) curl_easy_cleanup(easy);
  }
};

Downloader::Downloader() : handle_(std::make_unique<Handle>()) {
  // When curl cannot start, easy stays null and fetch reports a setup error.
  if (curl_ready()) handle_->easy = curl_easy_init();
}
Downloader::~Downloader() = default;
Downloader::Downloader(Downloader&&) noexcept = default;
Downloader& Downloader::operator=(Downloader&&) noexcept = default;

Result<Response> Downloader::fetch(const std::string& url, const Target& target, const Options& options) {
  if (!handle_ || handle_->easy == nullptr) return error_of(ErrorKind::setup, "cannot create a transfer handle");
  if (!address_allowed(options.schemes, url)) return error_of(ErrorKind::address_refused);
  CURL* easy = handle_->easy;

  std::unique_ptr<curl_slist, SlistDeleter> headers;
  for (const auto& h : options.headers) {
    // Appending to a non-empty list returns the same head, so the old pointer is released before
    // the reset; otherwise the reset would free the list just extended. On null the list so far is
    // still owned and gets freed.
    curl_slist* next = curl_slist_append(headers.get(), h.c_str());
    if (next == nullptr) return error_of(ErrorKind::setup, "cannot build the request headers");
    (void)headers.release();
    headers.reset(next);
  }

  Hop hop;
  hop.easy = easy;
  hop.options = &options;
  switch (target.kind_) {
    case Target::Kind::text:
      hop.text = target.text_;
      hop.text->clear();
      break;
    case Target::Kind::fd:
      hop.fd = target.fd_;
      break;
    case Target::Kind::path:
      hop.own_fd = true;
      break;
  }
  HeaderContext ctx{&hop, [&hop, &target] {
                      if (!hop.own_fd) return true;
                      hop.fd = ::open(target.path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                      if (hop.fd < 0) {
                        hop.fail(ErrorKind::open_failed, {}, errno);
                        return false;
                      }
                      return true;
                    }};
  // Closes a file opened here on every early return; a descriptor passed in by the caller is left
  // open.
  struct CloseOnExit {
    Hop& hop;
    ~CloseOnExit() { (void)hop.close_own(); }
  } close_on_exit{hop};

  const char* protocols = options.schemes.allow_loopback_http ? "http,https" : "https";
  std::string current = url;
  // With max_redirects 3, three redirects are followed and a fourth redirect answer, seen when
  // redirects is 3, is the error: at most four requests. With 0 the first redirect fails.
  for (long redirects = 0;; ++redirects) {
    char errbuf[CURL_ERROR_SIZE] = {0};
    // Wipes the options of the last hop, so each one must be set again below; live connections
    // survive the reset and can be reused.
    curl_easy_reset(easy);
    curl_easy_setopt(easy, CURLOPT_URL, current.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);  // followed here, each hop checked
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (options.ca_file) curl_easy_setopt(easy, CURLOPT_CAINFO, options.ca_file->c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Gives up when less than 1 byte a second arrives for this many seconds. There is no limit on
    // the whole time, so a slow download that keeps moving goes on.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    if (!options.user_agent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, options.user_agent.c_str());
    if (headers) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &header_cb);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &ctx);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &write_cb);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &hop);
    if (options.cancel != nullptr) {
      curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &progress_cb);
      curl_easy_setopt(easy, CURLOPT_XFERINFODATA, options.cancel);
    }
    // body_started, length and received need no reset, as a redirect answer does not set them.
    hop.redirect = false;
    hop.status = 0;
    const CURLcode rc = curl_easy_perform(easy);
    // Failure and redirect come before rc: both stop curl from a callback, and rc would show just
    // a write error.
    if (hop.failure) return *hop.failure;
    if (hop.redirect) {
      if (redirects >= options.max_redirects) {
        return error_of(ErrorKind::too_many_redirects,
                        "Maximum (" + std::to_string(options.max_redirects) + ") redirects followed");
      }
      // Resolved against the address that answered, not the first one. An unreadable target gives
      // "", which address_allowed refuses.
      const std::string next = resolve_location(current, hop.location);
      if (!address_allowed(options.schemes, next)) return error_of(ErrorKind::redirect_refused);
      current = next;
      continue;
    }
    if (rc == CURLE_ABORTED_BY_CALLBACK) {
      hop.fail(ErrorKind::cancelled);
      return *hop.failure;
    }
    if (rc != CURLE_OK) {
      hop.fail(ErrorKind::transport, errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(rc)));
      return *hop.failure;
    }
    if (!hop.body_started) {
      hop.fail(ErrorKind::no_response);
      return *hop.failure;
    }
    break;
  }

  if (hop.length && hop.received != *hop.length) {
    hop.fail(ErrorKind::incomplete);
    return *hop.failure;
  }
  // A write error may show up only at close, so the result counts before success is reported.
  // After a failure the file stays at the path with what was written.
  if (const int err = hop.close_own(); err != 0) {
    hop.fail(ErrorKind::write_failed, {}, err);
    return *hop.failure;
  }
  return Response{hop.status, hop.received, hop.length};
}

// Makes a fresh handle per call, so no connection is reused between calls; a kept Downloader can
// reuse them.
Result<Response> fetch(const std::string& url, const Target& target, const Options& options) {
  Downloader downloader;
  return downloader.fetch(url, target, options);
}

}  // namespace murtavine::download
