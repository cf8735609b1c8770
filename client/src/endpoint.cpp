/*
 * Sends a request whose answer holds nothing the caller needs: failures to send or read are passed
 * on, the rest is dropped.
 */
#include "murtavine/client/endpoint.hpp"

namespace murtavine {

Result<void> request_discard(const ServiceClient& client, HttpMethod method, std::string_view path,
                             std::string_view token, const std::optional<JsonBody>& body) {
  ASSIGN_OR_RETURN(auto response, send_request(client, method, path, token, body));
  RETURN_IF_ERROR(read_response(std::move(response)));
  return {};
}

}  // namespace murtavine
