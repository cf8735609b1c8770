/*
 * Sends requests to the service and turns replies into JSON or a MurtavineError. send_request and
 * send_refresh_token_request both go through send_raw, which builds the headers, and then
 * send_http, which joins and parses the URL and hands the request to the client's HTTP layer. The
 * sending functions do not look at the HTTP status; read_response_document does, and
 * error_from_status maps a failure to an error code and a message.
 */
#include "murtavine/client/request.hpp"

#include <algorithm>

#include "murtavine/client/paths.hpp"
#include "murtavine/client/record.hpp"
#include "murtavine/client/text.hpp"
#include "murtavine/client/url.hpp"

namespace murtavine {

// The error body is decoded from its text, so a field given twice makes it undecodable.
const Record<RawError>& murtavine_record(const RawError*) {
  // Built once, on the first call, in a thread-safe way; the reference handed out stays valid
  // until the program ends.
  static const Record<RawError> r{
      "RawError", {field("code", &RawError::code), field("message", &RawError::message)}, DuplicateKeys::kReject};
  return r;
}
const Record<RawErrorEnvelope>& murtavine_record(const RawErrorEnvelope*) {
  static const Record<RawErrorEnvelope> r{
      "RawErrorEnvelope",
      {field("error", &RawErrorEnvelope::error), field("detail", &RawErrorEnvelope::detail)},
      DuplicateKeys::kReject};
  return r;
}

// Compact output with non-ASCII text left as it is. The replace handler puts U+FFFD in place of
// invalid UTF-8, where the default handler would throw.
JsonBody::JsonBody(const nlohmann::json& value)
    : text_(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) {}
JsonBody::JsonBody(const nlohmann::ordered_json& value)
    : text_(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)) {}

std::string endpoint_url(const ServiceClient& client, std::string_view path) {
  std::string url = client.base_url();
  if (path.empty() || path.front() != '/') url += '/';
  url.append(path);
  return url;
}

Result<Response, SendError> send_http(const ServiceClient& client, HttpMethod method, std::string_view path,
                                      std::vector<HttpHeader> headers, std::optional<std::string> body) {
  const std::string joined = endpoint_url(client, path);
  // The URL goes out as the URL Standard serialises it; one that does not parse is never sent.
  const auto parsed = url::parse(joined);
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https")) {
    // The text goes into an error message, so a parsed URL is shown without its user name and
    // password.
    std::string shown = parsed ? parsed->href_without_credentials() : joined;
    if (!parsed) {
      // Without a parse the credentials cannot be located; drop everything before an "@".
      if (const auto at = shown.find('@'); at != std::string::npos) {
        const auto scheme_end = shown.find("://");
        shown =
            (scheme_end != std::string::npos ? shown.substr(0, scheme_end + 3) : std::string()) + shown.substr(at + 1);
      }
    }
    return SendError{false, "builder error for url (" + shown + "): relative URL without a base or invalid URL"};
  }
  HttpRequest request;
  request.method = method;
  request.url = parsed->href();
  request.headers = std::move(headers);
  request.body = std::move(body);
  return client.http().perform(request);
}

Result<Response> send_raw(const ServiceClient& client, HttpMethod method, std::string_view path,
                          std::optional<std::string_view> access_token, std::string_view content_type,
                          std::optional<std::string> body) {
  std::vector<HttpHeader> headers;
  // No token means no Authorization header at all, which is how send_refresh_token_request calls
  // this.
  if (access_token) {
    // A line break in the value would end the header early and let the rest be read as another
    // header, so control characters are refused before the header is built.
    if (has_control_char(*access_token)) {
      return backend_error(std::string(kRequestFailedPrefix) + "builder error: invalid header value (Authorization)");
    }
    headers.push_back({"Authorization", "Bearer " + std::string(*access_token)});
  }
  if (body) {
    if (has_control_char(content_type)) {
      return backend_error(std::string(kRequestFailedPrefix) + "builder error: invalid header value (Content-Type)");
    }
    headers.push_back({"Content-Type", std::string(content_type)});
  }
  ASSIGN_OR_RETURN(auto sent, send_http(client, method, path, std::move(headers), std::move(body)), map_send_error);
  return sent;
}

Result<Response> send_request(const ServiceClient& client, HttpMethod method, std::string_view path,
                              std::string_view access_token, const std::optional<JsonBody>& body) {
  return send_raw(client, method, path, access_token, "application/json",
                  body ? std::optional<std::string>(body->text()) : std::nullopt);
}

Result<Response> send_refresh_token_request(const ServiceClient& client, HttpMethod method, std::string_view path,
                                            const JsonBody& body) {
  return send_raw(client, method, path, std::nullopt, "application/json", body.text());
}

MurtavineError map_send_error(const SendError& error) {
  // A timeout gets its fixed message and the description is dropped; other failures keep theirs
  // after the prefix.
  if (error.timed_out) return backend_error(std::string(kRequestTimedOut));
  return backend_error(std::string(kRequestFailedPrefix) + error.description);
}

bool mentions_path(std::string_view text) noexcept { return text.find("path") != std::string_view::npos; }

std::optional<RawErrorEnvelope> decode_error_envelope(std::string_view body) {
  auto doc = parse_json_document(body);
  if (!doc) return std::nullopt;
  // The null pointer only selects the murtavine_record overload by its type and is never
  // dereferenced.
  auto envelope = read_record(murtavine_record(static_cast<const RawErrorEnvelope*>(nullptr)), *doc);
  if (!envelope) return std::nullopt;
  return std::move(envelope).value();
}

MurtavineError error_from_status(std::uint16_t status, std::string_view body) {
  const auto envelope = decode_error_envelope(body);
  std::string code;
  switch (status) {
    case 400:
    case 422: {
      std::string_view service_code;
      // Each level is optional, so a missing one leaves service_code empty and the result is
      // kValidationFailed. A code such as "invalid_path" contains "path" and gives kInvalidPath.
      if (envelope && envelope->error && envelope->error->code) service_code = *envelope->error->code;
      code = mentions_path(service_code) ? error_code::kInvalidPath : error_code::kValidationFailed;
      break;
    }
    case 401:
    case 403:
      code = error_code::kUnauthorized;
      break;
    case 404:
      code = error_code::kNotFound;
      break;
    case 409:
      code = error_code::kStaleRevision;
      break;
    default:
      code = error_code::kBackendError;
      break;
  }
  std::optional<std::string> candidate;
  // error.message wins over detail. Being present is enough: a blank message does not fall back to
  // detail but to the trimmed body below.
  if (envelope) {
    if (envelope->error && envelope->error->message)
      candidate = envelope->error->message;
    else if (envelope->detail)
      candidate = envelope->detail;
  }
  std::string message;
  if (candidate && !text::trim_unicode(*candidate).empty()) {
    message = *candidate;
  } else if (const auto trimmed = text::trim_unicode(body); !trimmed.empty()) {
    message = std::string(trimmed);
  } else {
    message = std::string(kRequestFailed);
  }
  return MurtavineError{std::move(code), std::move(message), status};
}

Result<JsonDocument> read_response_document(Response&& response) {
  // Read before take_body, which consumes the response.
  const auto status = response.status();
  auto bytes = std::move(response).take_body();
  // This comes before the status check, so a body that cannot be read gives the same error
  // whatever the status.
  if (!bytes) return backend_error(std::string(kUnreadableResponse));
  const std::string body = text::to_utf8_lossy(*bytes);
  if (status >= 200 && status <= 299) {
    // A blank success body, as with a 204, is taken as JSON null, since empty text would not
    // parse.
    if (text::trim_unicode(body).empty()) return JsonDocument(nlohmann::json(nullptr));
    auto doc = parse_json_document(body);
    if (!doc) return backend_error(std::string(kInvalidJson));
    return std::move(doc).value();
  }
  return error_from_status(status, body);
}

Result<nlohmann::json> read_response(Response&& response) {
  ASSIGN_OR_RETURN(auto doc, read_response_document(std::move(response)));
  return std::move(doc).take();
}

}  // namespace murtavine
