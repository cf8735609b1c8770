#pragma once
// The blocking HTTP client under the service client: methods, requests, responses.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "murtavine/client/error.hpp"
#include "murtavine/client/result.hpp"

namespace murtavine {

/// HTTP methods used toward the service.
enum class HttpMethod { kGet, kPost, kPut, kPatch, kDelete };
/// "GET", "POST", ...
std::string_view method_name(HttpMethod method) noexcept;

/// One request header.
struct HttpHeader {
  std::string name;
  std::string value;
};

/// A fully built request for HttpClient::perform.
struct HttpRequest {
  HttpMethod method = HttpMethod::kGet;
  std::string url;
  std::vector<HttpHeader> headers;
  std::optional<std::string> body;  ///< sent as is; Content-Type belongs in headers
};

/// A failure before the response head arrived.
struct SendError {
  bool timed_out = false;   ///< the client's timeout ran out
  std::string description;  ///< one line; "error sending request for url (<url>): ..." when not sent
};

/// A response: status, headers (names lower-cased) and the body, or the reason it could not be read.
class Response {
 public:
  Response() = default;
  Response(std::uint16_t status, std::vector<HttpHeader> headers, std::string body,
           std::optional<std::string> body_failure = std::nullopt)
      : status_(status), headers_(std::move(headers)), body_(std::move(body)), body_failure_(std::move(body_failure)) {}

  std::uint16_t status() const noexcept { return status_; }
  const std::vector<HttpHeader>& headers() const noexcept { return headers_; }
  /// First header of that name (case-insensitive).
  std::optional<std::string_view> header(std::string_view name) const;
  /// The body bytes, or the failure that cut them short.
  Result<std::string, SendError> take_body() &&;

 private:
  std::uint16_t status_ = 0;
  std::vector<HttpHeader> headers_;
  std::string body_;
  std::optional<std::string> body_failure_;
};

/// The blocking HTTP client (libcurl); thread-safe, shared by all copies of a ServiceClient.
class HttpClient {
 public:
  /// A client whose requests time out after timeout_ms (0: every request times out at once).
  static Result<std::shared_ptr<HttpClient>> create(std::uint64_t timeout_ms);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  std::uint64_t timeout_ms() const noexcept;
  /// Sends once; a failure before the response head is a SendError, a broken body stays in the Response.
  Result<Response, SendError> perform(const HttpRequest& request) const;

  struct Impl;

 private:
  explicit HttpClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace murtavine
