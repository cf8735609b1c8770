#include "murtavine/client/endpoint.hpp"

namespace murtavine {

Result<void> request_discard(const ServiceClient& client, HttpMethod method, std::string_view path,
                             std::string_view token, const std::optional<JsonBody>& body) {
  auto response = send_request(client, method, path, token, body);
  if (!response) return std::move(response).error();
  auto value = read_response(std::move(response).value());
  if (!value) return std::move(value).error();
  return {};
}

}  // namespace murtavine
