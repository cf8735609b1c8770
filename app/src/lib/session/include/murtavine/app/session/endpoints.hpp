/*
 * Declares the service's health and account calls. Each takes the client by const reference and
 * returns a Result, so one client can serve them in turn, and the caller supplies the tokens.
 */
#pragma once
// Health and authentication endpoints.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "murtavine/client/auth_records.hpp"
#include "murtavine/client/error.hpp"
#include "murtavine/client/service_client.hpp"

namespace murtavine::app::session {

inline constexpr std::string_view kHealthCheckFailedPrefix = "Murtavine health check failed: ";

// {ok, status, baseUrl, root}: the health command's result.
struct HealthStatus {
  bool ok = false;
  std::string status;
  std::string base_url;
  std::string root;
};
// Used by the health command to turn a successful check into its answer; a failed check never gets
// this far.
nlohmann::ordered_json to_json(const HealthStatus& health);

Result<HealthStatus> health_check(const ServiceClient& client);
Result<AuthConfigResponse> get_auth_config(const ServiceClient& client);
Result<AuthResponse> auth_login(const ServiceClient& client, const LoginRequest& request);
Result<AuthResponse> auth_register(const ServiceClient& client, const RegisterRequest& request);
Result<AuthResponse> auth_refresh(const ServiceClient& client, const RefreshTokenRequest& request);
Result<void> auth_logout(const ServiceClient& client, const RefreshTokenRequest& request);
// Success carries no value, so a caller learns only that the change was accepted or why it failed.
Result<void> change_password(const ServiceClient& client, std::string_view access_token,
                             const ChangePasswordRequest& request);
Result<CurrentUser> update_current_user(const ServiceClient& client, std::string_view access_token,
                                        const UpdateCurrentUserRequest& request);

}  // namespace murtavine::app::session
