/*
 * Sends HTTP requests through a pool of curl handles and gathers each answer whole in memory.
 * HttpClient::perform checks the headers, starts curl on first use through Impl::ready, borrows an
 * easy handle, and gives it back before it judges the outcome. The callbacks on_header and on_body
 * fill a Collected that lives on the stack of perform. A failure before the response head is
 * complete becomes a SendError; a later one still gives a Response, and take_body then reports it.
 * The pool and the caches curl shares between handles have their own locks, for requests from
 * several threads.
 */
#include "murtavine/client/http_client.hpp"

#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <climits>
#include <mutex>
#include <vector>

#include "murtavine/client/url.hpp"

namespace murtavine {
namespace {

// Idle easy handles kept for connection reuse; a handle serves one request at a time.
constexpr std::size_t kMaxIdleHandles = 8;

std::once_flag g_curl_init_once;
CURLcode g_curl_init_result = CURLE_OK;

struct Collected {
  std::string body;
  std::vector<HttpHeader> headers;
  std::uint16_t status = 0;
  bool head_complete = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* c = static_cast<Collected*>(user);
  c->body.append(data, size * count);
  return size * count;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* c = static_cast<Collected*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new response head (after a 1xx, the final one follows).
    c->headers.clear();
    c->status = 0;
    // The status is read from up to three digits after the first space: "HTTP/1.1 200 OK" has that
    // space at position 8, so positions 9 to 11 give 200.
    const auto sp = line.find(' ');
    if (sp != std::string_view::npos) {
      unsigned v = 0;
      for (std::size_t i = sp + 1; i < line.size() && i < sp + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') break;
        v = v * 10 + static_cast<unsigned>(line[i] - '0');
      }
      c->status = static_cast<std::uint16_t>(v);
    }
  } else if (line.empty()) {
    // A 1xx head ends with a blank line too, but only the final head counts; 101 is taken as
    // final.
    if (c->status >= 200 || c->status == 101) c->head_complete = true;
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    std::string name(line.substr(0, colon));
    for (auto& ch : name) ch = static_cast<char>((ch >= 'A' && ch <= 'Z') ? ch - 'A' + 'a' : ch);
    auto value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    c->headers.push_back({std::move(name), std::string(value)});
  }
  return size * count;
}

std::string display_url(const std::string& raw) {
  // Credentials in a configured address never reach a message.
  if (auto parsed = url::parse(raw)) return parsed->href_without_credentials();
  return raw;
}

// Control characters are refused, tab aside, because a CR or LF would start a new header line.
// Bytes from 0x80 up pass, which needs the unsigned char. An empty text passes, so perform checks
// the name for that.
bool valid_header_text(std::string_view s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F) {
      if (c != '\t') return false;
    }
  }
  return true;
}

}  // namespace

struct HttpClient::Impl {
  std::uint64_t timeout_ms = 0;
  std::once_flag ready_once;
  bool started = false;
  CURLSH* share = nullptr;
  // One mutex per kind of shared data; curl names the kind in its calls to lock and unlock, and
  // that value is the index.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;
  std::mutex pool_mutex;
  std::vector<CURL*> idle;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Impl*>(user)->share_locks[static_cast<std::size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Impl*>(user)->share_locks[static_cast<std::size_t>(data)].unlock();
  }

  // The library and the share start with the first request, not with the program: most
  // starts send nothing before the first screen is drawn.
  bool ready() {
    // Runs once per client, so a failed start is final for this client and started stays false.
    std::call_once(ready_once, [this] {
      std::call_once(g_curl_init_once, [] { g_curl_init_result = curl_global_init(CURL_GLOBAL_DEFAULT); });
      if (g_curl_init_result != CURLE_OK) return;
      share = curl_share_init();
      if (share == nullptr) return;
      // DNS answers and TLS sessions are shared; connections stay with each pooled handle.
      started = curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Impl::lock) == CURLSHE_OK &&
                curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock) == CURLSHE_OK &&
                curl_share_setopt(share, CURLSHOPT_USERDATA, this) == CURLSHE_OK &&
                curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
                curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
    });
    return started;
  }

  // Hands out the handle returned last, or a new one when none is idle; the result is null when
  // curl cannot make one.
  CURL* checkout() {
    {
      std::lock_guard<std::mutex> guard(pool_mutex);
      if (!idle.empty()) {
        CURL* h = idle.back();
        idle.pop_back();
        curl_easy_reset(h);  // keeps the handle's live connections
        return h;
      }
    }
    return curl_easy_init();
  }
  // With eight handles idle already, a further one is closed, outside the lock, so that other
  // requests need not wait for its connections to shut down.
  void give_back(CURL* h) {
    {
      std::lock_guard<std::mutex> guard(pool_mutex);
      if (idle.size() < kMaxIdleHandles) {
        idle.push_back(h);
        return;
      }
    }
    curl_easy_cleanup(h);
  }

  // The easy handles go first, as curl will not free a share that a handle still uses. Handles out
  // on a request are not in idle, so no perform may be running by now.
  ~Impl() {
    for (CURL* h : idle) curl_easy_cleanup(h);
    if (share != nullptr) curl_share_cleanup(share);
  }
};

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::~HttpClient() = default;

std::uint64_t HttpClient::timeout_ms() const noexcept { return impl_->timeout_ms; }

// Nothing of curl starts here; a failed start shows up in the first perform.
Result<std::shared_ptr<HttpClient>> HttpClient::create(std::uint64_t timeout_ms) {
  auto impl = std::make_unique<Impl>();
  impl->timeout_ms = timeout_ms;
  return std::shared_ptr<HttpClient>(new HttpClient(std::move(impl)));
}

Result<Response, SendError> HttpClient::perform(const HttpRequest& request) const {
  const auto prefix = [&] { return "error sending request for url (" + display_url(request.url) + ")"; };
  if (impl_->timeout_ms == 0) {
    // libcurl reads 0 as "no timeout"; here it means the time is already up.
    return SendError{true, prefix() + ": operation timed out"};
  }
  // Checked before a handle is borrowed, so a refusal here has nothing to give back.
  for (const auto& h : request.headers) {
    if (!valid_header_text(h.name) || !valid_header_text(h.value) || h.name.empty() ||
        h.name.find(':') != std::string::npos) {
      return SendError{false, "builder error for url (" + display_url(request.url) + "): invalid header value"};
    }
  }

  if (!impl_->ready()) return SendError{false, prefix() + ": the HTTP library failed to start"};
  CURL* h = impl_->checkout();
  if (h == nullptr) return SendError{false, prefix() + ": could not create a transfer"};

  Collected collected;
  std::array<char, CURL_ERROR_SIZE> errbuf{};
  curl_slist* headers = nullptr;
  for (const auto& hd : request.headers) headers = curl_slist_append(headers, (hd.name + ": " + hd.value).c_str());
  // No "Expect: 100-continue" round trip for larger bodies.
  headers = curl_slist_append(headers, "Expect:");
  // A request without a body of ours carries no content type (curl would add a form type).
  const bool has_content_type = std::any_of(request.headers.begin(), request.headers.end(), [](const auto& hd) {
    return hd.name.size() == 12 && strncasecmp(hd.name.c_str(), "Content-Type", 12) == 0;
  });
  // A name with nothing after the colon tells curl to leave out the header it would add itself.
  if (!has_content_type) headers = curl_slist_append(headers, "Content-Type:");

  // curl takes a long, so a larger value is capped rather than turned negative by the cast.
  const long timeout =
      impl_->timeout_ms > static_cast<std::uint64_t>(LONG_MAX) ? LONG_MAX : static_cast<long>(impl_->timeout_ms);
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  // Keeps /../ and /./ in the path as given; curl would otherwise fold them.
  curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_SHARE, impl_->share);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &collected);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &collected);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf.data());

  const std::string method(method_name(request.method));
  // curl does not copy the body, so it must live until curl_easy_perform returns. The size is
  // given because the data may hold zero bytes. POSTFIELDS makes the request a POST, and
  // CUSTOMREQUEST then changes just the method word, as for PUT or PATCH.
  if (request.body) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
    if (request.method != HttpMethod::kPost) curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (request.method == HttpMethod::kPost) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
  } else if (request.method != HttpMethod::kGet) {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  const CURLcode rc = curl_easy_perform(h);
  // errbuf and the header list end with this call, so a pooled handle must not keep pointers to
  // them. Other options stay until checkout resets the handle.
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);
  impl_->give_back(h);

  std::string cause = errbuf[0] != '\0' ? std::string(errbuf.data()) : std::string(curl_easy_strerror(rc));
  if (rc == CURLE_OK) return Response(collected.status, std::move(collected.headers), std::move(collected.body));
  // The head came but the body broke off, by a timeout for one: the caller can still read the
  // status and headers, while the failure text keeps take_body from giving out the partial body.
  if (collected.head_complete) {
    return Response(collected.status, std::move(collected.headers), std::move(collected.body),
                    "error reading response body: " + cause);
  }
  if (rc == CURLE_OPERATION_TIMEDOUT) return SendError{true, prefix() + ": operation timed out"};
  return SendError{false, prefix() + ": " + cause};
}

std::string_view method_name(HttpMethod method) noexcept {
  switch (method) {
    case HttpMethod::kGet:
      return "GET";
    case HttpMethod::kPost:
      return "POST";
    case HttpMethod::kPut:
      return "PUT";
    case HttpMethod::kPatch:
      return "PATCH";
    case HttpMethod::kDelete:
      return "DELETE";
  }
  return "GET";
}

// The first header of that name wins. The view points into this Response and must not outlive it.
std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const auto& h : headers_) {
    if (std::equal(h.name.begin(), h.name.end(), name.begin(), name.end(), [](char a, char b) {
          auto low = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
          return low(a) == low(b);
        })) {
      return std::string_view(h.value);
    }
  }
  return std::nullopt;
}

// Callable on an rvalue only, since the body is moved out.
Result<std::string, SendError> Response::take_body() && {
  if (body_failure_) return SendError{false, *body_failure_};
  return std::move(body_);
}

}  // namespace murtavine
