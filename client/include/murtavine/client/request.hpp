#pragma once
// The request core: URLs, sending, error mapping, reading answers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "murtavine/client/error.hpp"
#include "murtavine/client/http_client.hpp"
#include "murtavine/client/json_document.hpp"
#include "murtavine/client/result.hpp"
#include "murtavine/client/service_client.hpp"

namespace murtavine {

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
