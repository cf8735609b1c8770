#pragma once
// The service client and the request core: URLs, sending, error mapping, reading answers.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "murtavine/client/error.hpp"
#include "murtavine/client/json_document.hpp"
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

/// Base URL, root, timeout and a shared handle to the HTTP client. Cheap to copy; copies share
/// the HTTP client, so a copy taken under a lock may be used from any thread after release.
class ServiceClient {
 public:
  ServiceClient(std::string base_url, std::string root, std::uint64_t timeout_ms, std::shared_ptr<HttpClient> http)
      : base_url_(std::move(base_url)), root_(std::move(root)), timeout_ms_(timeout_ms), http_(std::move(http)) {}

  const std::string& base_url() const noexcept { return base_url_; }
  const std::string& root() const noexcept { return root_; }
  std::uint64_t timeout_ms() const noexcept { return timeout_ms_; }
  const HttpClient& http() const noexcept { return *http_; }
  const std::shared_ptr<HttpClient>& http_handle() const noexcept { return http_; }

 private:
  std::string base_url_;
  std::string root_;
  std::uint64_t timeout_ms_;
  std::shared_ptr<HttpClient> http_;
};

/// A JSON request body as compact text (invalid UTF-8 replaced).
class JsonBody {
 public:
  JsonBody(const nlohmann::json& value);          // NOLINT(implicit)
  JsonBody(const nlohmann::ordered_json& value);  // NOLINT(implicit)
  const std::string& text() const noexcept { return text_; }

 private:
  std::string text_;
};

/// The service's error body {code, message} inside {error, detail}.
struct RawError {
  std::optional<std::string> code;
  std::optional<std::string> message;
};
struct RawErrorEnvelope {
  std::optional<RawError> error;
  std::optional<std::string> detail;
};

/// Base URL followed by the path, with one "/" put in front of a path that lacks it.
std::string endpoint_url(const ServiceClient& client, std::string_view path);
/// Sends a request on the client: any method, optional bearer token, raw body with its content type.
Result<Response> send_raw(const ServiceClient& client, HttpMethod method, std::string_view path,
                          std::optional<std::string_view> access_token, std::string_view content_type,
                          std::optional<std::string> body);
/// Sends with "Authorization: Bearer <token>" and, when given, a JSON body.
Result<Response> send_request(const ServiceClient& client, HttpMethod method, std::string_view path,
                              std::string_view access_token, const std::optional<JsonBody>& body = std::nullopt);
/// Sends the JSON body (a RefreshTokenRequest) without any authorisation header.
Result<Response> send_refresh_token_request(const ServiceClient& client, HttpMethod method, std::string_view path,
                                            const JsonBody& body);
/// Lowest level: joins the URL, checks header values, performs; the caller maps the SendError.
Result<Response, SendError> send_http(const ServiceClient& client, HttpMethod method, std::string_view path,
                                      std::vector<HttpHeader> headers, std::optional<std::string> body);
/// "Murtavine request timed out" or "Murtavine request failed: <cause>" (backend_error).
MurtavineError map_send_error(const SendError& error);
/// Status and body to a JSON value (null for a blank 2xx body) or the service's error.
Result<nlohmann::json> read_response(Response&& response);
/// Same, keeping which keys were repeated (for records that reject them).
Result<JsonDocument> read_response_document(Response&& response);
/// The MurtavineError of a non-2xx status and its body.
MurtavineError error_from_status(std::uint16_t status, std::string_view body);
/// Decodes the error body; nullopt when it is not a RawErrorEnvelope.
std::optional<RawErrorEnvelope> decode_error_envelope(std::string_view body);
/// True when the text contains "path" (lower case) anywhere.
bool mentions_path(std::string_view text) noexcept;

/// Request core texts.
inline constexpr std::string_view kRequestTimedOut = "Murtavine request timed out";
inline constexpr std::string_view kRequestFailedPrefix = "Murtavine request failed: ";
inline constexpr std::string_view kUnreadableResponse = "Murtavine returned an unreadable response";
inline constexpr std::string_view kInvalidJson = "Murtavine returned invalid JSON";
inline constexpr std::string_view kRequestFailed = "Murtavine request failed";

}  // namespace murtavine
