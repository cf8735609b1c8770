#pragma once
// The steps every endpoint function takes: send, read the answer, decode its record.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "murtavine/client/record.hpp"
#include "murtavine/client/request.hpp"

namespace murtavine {

/// One request whose successful answer is decoded as T; a misfit is backend_error(prefix + the
/// reader's text). Records that refuse repeated keys see them.
template <class T>
Result<T> request_value(const ServiceClient& client, HttpMethod method, std::string_view path, std::string_view token,
                        const std::optional<JsonBody>& body = std::nullopt,
                        std::string_view invalid_prefix = kInvalidIntegrationJson) {
  ASSIGN_OR_RETURN(auto response, send_request(client, method, path, token, body));
  ASSIGN_OR_RETURN(auto document, read_response_document(std::move(response)));
  ASSIGN_OR_RETURN(auto decoded, read_value<T>(document.value(), &document), [invalid_prefix](const ReadError& e) {
    return backend_error(std::string(invalid_prefix) + e.message);
  });
  return decoded;
}

/// One request whose successful answer is read by `decode` (Result<T>(const nlohmann::json&)), for
/// records read by a codec of their own.
template <class Decode>
auto request_value(const ServiceClient& client, HttpMethod method, std::string_view path, std::string_view token,
                   const std::optional<JsonBody>& body, Decode&& decode)
    -> decltype(decode(std::declval<const nlohmann::json&>())) {
  ASSIGN_OR_RETURN(auto response, send_request(client, method, path, token, body));
  ASSIGN_OR_RETURN(const auto value, read_response(std::move(response)));
  return decode(value);
}

/// One request whose successful answer must be blank or JSON, and is then dropped.
Result<void> request_discard(const ServiceClient& client, HttpMethod method, std::string_view path,
                             std::string_view token, const std::optional<JsonBody>& body = std::nullopt);

}  // namespace murtavine
