/*
 * Calls the service's health and account endpoints and turns the answers into typed results or
 * backend errors. Login, register, refresh and the auth configuration share one strict reader that
 * hides decode detail, while the profile update decodes by another path. Password and profile
 * changes pass the caller's access token; the other calls take none. Health is lenient: a
 * successful answer it can't interpret still gives a result.
 */
#include "murtavine/app/session/endpoints.hpp"

#include <string>

#include "murtavine/client/endpoint.hpp"
#include "murtavine/client/record.hpp"

namespace murtavine::app::session {
namespace {

constexpr std::string_view kJsonContentType = "application/json";

// POST with a JSON body and no authorisation header.
Result<Response> post_without_token(const ServiceClient& client, std::string_view path,
                                    const nlohmann::ordered_json& body) {
  return send_raw(client, HttpMethod::kPost, path, std::nullopt, kJsonContentType, JsonBody(body).text());
}

// Reads an auth record from a 2xx answer; a misfit is "invalid auth JSON" without detail.
template <class T>
Result<T> read_auth_record(Result<Response> response) {
  // A failed request or an error status leaves through these two returns with its own message and
  // status; a record misfit gets the fixed text below.
  ASSIGN_OR_RETURN(auto sent, std::move(response));
  ASSIGN_OR_RETURN(auto document, read_response_document(std::move(sent)));
  // The typed null pointer selects the murtavine_record overload for T; it carries no object.
  auto record = read_record(murtavine_record(static_cast<const T*>(nullptr)), document);
  if (!record) return backend_error(std::string(kInvalidAuthJson));
  return std::move(record).value();
}

// The answer is still read, so an error status fails, but a success value is dropped.
Result<void> discard_value(Result<Response> response) {
  ASSIGN_OR_RETURN(auto sent, std::move(response));
  RETURN_IF_ERROR(read_response(std::move(sent)));
  return {};
}

}  // namespace

nlohmann::ordered_json to_json(const HealthStatus& health) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["ok"] = health.ok;
  out["status"] = health.status;
  out["baseUrl"] = health.base_url;
  out["root"] = health.root;
  return out;
}

Result<HealthStatus> health_check(const ServiceClient& client) {
  // Send failures get the health prefix here instead of passing through map_send_error, so a
  // timeout also reads as a failed health check.
  ASSIGN_OR_RETURN(auto sent, send_http(client, HttpMethod::kGet, "/health", {}, std::nullopt), [](SendError e) {
    return backend_error(std::string(kHealthCheckFailedPrefix) + std::move(e.description));
  });
  ASSIGN_OR_RETURN(auto value, read_response(std::move(sent)));
  HealthStatus health;
  // Stays in place when the body is no object or its status is missing or no string: {"status":5}
  // gives "unknown" and ok false, not an error.
  health.status = "unknown";
  const auto& v = value;
  if (v.is_object()) {
    auto it = v.find("status");
    if (it != v.end() && it->is_string()) health.status = it->get<std::string>();
  }
  // The match is exact, so "Healthy" is reported as received but with ok false.
  health.ok = health.status == "healthy" || health.status == "ok";
  health.base_url = client.base_url();
  health.root = client.root();
  return health;
}

Result<AuthConfigResponse> get_auth_config(const ServiceClient& client) {
  ASSIGN_OR_RETURN(auto sent, send_http(client, HttpMethod::kGet, "/auth/config", {}, std::nullopt), map_send_error);
  return read_auth_record<AuthConfigResponse>(std::move(sent));
}

Result<AuthResponse> auth_login(const ServiceClient& client, const LoginRequest& request) {
  return read_auth_record<AuthResponse>(post_without_token(client, "/auth/login", write_value(request)));
}

Result<AuthResponse> auth_register(const ServiceClient& client, const RegisterRequest& request) {
  return read_auth_record<AuthResponse>(post_without_token(client, "/auth/register", write_value(request)));
}

Result<AuthResponse> auth_refresh(const ServiceClient& client, const RefreshTokenRequest& request) {
  return read_auth_record<AuthResponse>(
      send_refresh_token_request(client, HttpMethod::kPost, "/auth/refresh", JsonBody(write_value(request))));
}

Result<void> auth_logout(const ServiceClient& client, const RefreshTokenRequest& request) {
  return discard_value(
      send_refresh_token_request(client, HttpMethod::kPost, "/auth/logout", JsonBody(write_value(request))));
}

Result<void> change_password(const ServiceClient& client, std::string_view access_token,
                             const ChangePasswordRequest& request) {
  return request_discard(client, HttpMethod::kPost, "/auth/me/password", access_token, JsonBody(write_value(request)));
}

Result<CurrentUser> update_current_user(const ServiceClient& client, std::string_view access_token,
                                        const UpdateCurrentUserRequest& request) {
  ASSIGN_OR_RETURN(auto sent,
                   send_request(client, HttpMethod::kPatch, "/auth/me", access_token, JsonBody(write_value(request))));
  ASSIGN_OR_RETURN(auto document, read_response_document(std::move(sent)));
  // A misfit keeps the decoder's own message here, such as the name of a missing field.
  return decode_record(current_user_record(), document);
}

}  // namespace murtavine::app::session
