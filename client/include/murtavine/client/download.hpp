#pragma once
// Streamed HTTP(S) GETs into a file, a descriptor or memory: each redirect followed here and
// checked against the caller's scheme rule, connect and stall time-outs, a size cap, progress.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "murtavine/base/result.hpp"

namespace murtavine::download {

// What curl hands over per call, and so what each write(2) carries: large, allocated once per
// transfer handle, so memory stays flat whatever the body's size.
inline constexpr long kReceiveBufferBytes = 512L * 1024;

// Which addresses a transfer may start at or be redirected to: https always, plain http only to
// a loopback host (127.0.0.0/8, ::1, localhost) when allowed.
struct SchemeRule {
  bool allow_loopback_http = false;
};
bool address_allowed(const SchemeRule& rule, std::string_view url);

struct Started {
  long status = 0;
  std::optional<std::uint64_t> length;  // the Content-Length, when the response gives one
};

struct Progress {
  std::string_view chunk;  // the bytes just written
  std::uint64_t received = 0;
  std::optional<std::uint64_t> length;
};

struct Options {
  SchemeRule schemes;
  long max_redirects = 0;
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  std::chrono::seconds stall_timeout{60};            // below 1 byte/s for this long fails
  std::optional<std::uint64_t> max_bytes;            // a longer body fails
  bool require_success = true;                       // a final status outside 2xx fails; else its body is kept
  bool require_framing = false;                      // refuse HTTP/1 bodies with neither a length nor chunks
  std::optional<std::filesystem::path> ca_file;      // else the system's trust store
  std::string user_agent;                            // empty: none
  std::vector<std::string> headers;                  // "Name: value"
  const std::atomic<bool>* cancel = nullptr;         // once set, the transfer stops
  std::function<void(const Started&)> on_start;      // the body is accepted and its target is open
  std::function<void(const Progress&)> on_progress;  // after each chunk is written
};

// Where the body goes.
class Target {
 public:
  // Created (or truncated) only once a body is accepted, so a refused answer leaves no file.
  static Target file(std::filesystem::path path) { return Target(Kind::path, std::move(path), -1, nullptr); }
  // Written from its current offset; the caller keeps it open.
  static Target descriptor(int fd) { return Target(Kind::fd, {}, fd, nullptr); }
  static Target memory(std::string& out) { return Target(Kind::text, {}, -1, &out); }

 private:
  friend class Downloader;
  enum class Kind { path, fd, text };
  Target(Kind kind, std::filesystem::path path, int fd, std::string* text)
      : kind_(kind), path_(std::move(path)), fd_(fd), text_(text) {}
  Kind kind_;
  std::filesystem::path path_;
  int fd_;
  std::string* text_;
};

struct Response {
  long status = 0;
  std::uint64_t received = 0;
  std::optional<std::uint64_t> length;
};

enum class ErrorKind {
  setup,               // the HTTP library or a transfer handle could not be made
  address_refused,     // the first address breaks the scheme rule
  redirect_refused,    // a redirect target breaks the scheme rule (or cannot be read)
  too_many_redirects,  // more than max_redirects
  status,              // a final status outside 2xx (with require_success)
  unframed,            // an HTTP/1 body with neither a length nor chunks (with require_framing)
  too_large,           // more than max_bytes announced or received
  open_failed,         // the target file could not be created (os_error)
  write_failed,        // writing or closing the target failed (os_error)
  cancelled,
  transport,   // connection, TLS, time-out or a broken body (detail: the library's text)
  incomplete,  // the connection ended before the announced length
  no_response,
};

struct Error {
  ErrorKind kind = ErrorKind::transport;
  std::string detail;
  long status = 0;
  int os_error = 0;
  bool body_started = false;  // the answer had been accepted and its body begun
  std::uint64_t received = 0;
  std::optional<std::uint64_t> length;
};

template <class T>
using Result = base::Result<T, Error>;

// One transfer handle, reused by later fetches so their connections are kept.
class Downloader {
 public:
  Downloader();
  ~Downloader();
  Downloader(Downloader&&) noexcept;
  Downloader& operator=(Downloader&&) noexcept;

  Result<Response> fetch(const std::string& url, const Target& target, const Options& options);

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

// A fetch on a handle of its own.
Result<Response> fetch(const std::string& url, const Target& target, const Options& options);

}  // namespace murtavine::download
