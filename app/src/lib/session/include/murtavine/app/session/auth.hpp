/*
 * Declares two groups of functions that report failure through Result: calls to the service, which
 * take a ServiceClient and mostly a request record, and operations on one stored refresh token,
 * which take no client. Signing in and storing the token are therefore separate steps for a
 * caller. The command list at the end exposes its rows as a span.
 */
#pragma once
// Health and authentication endpoints, and the refresh-token entry of the credential store.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "murtavine/app/dispatch/command.hpp"
#include "murtavine/client/auth_records.hpp"
#include "murtavine/client/error.hpp"
#include "murtavine/client/service_client.hpp"
#include "murtavine/shell/credentials.hpp"

namespace murtavine::app {

inline constexpr std::string_view kHealthCheckFailedPrefix = "Murtavine health check failed: ";

// {ok, status, baseUrl, root}: the health command's result.
struct HealthStatus {
  // A default-built status reads as not ok, with empty texts, until a check fills it in.
  bool ok = false;
  std::string status;
  std::string base_url;
  std::string root;
};
// The ordered JSON type keeps keys in the order they are inserted, where plain nlohmann::json
// would sort them.
nlohmann::ordered_json to_json(const HealthStatus& health);

Result<HealthStatus> health_check(const ServiceClient& client);
Result<AuthConfigResponse> get_auth_config(const ServiceClient& client);
Result<AuthResponse> auth_login(const ServiceClient& client, const LoginRequest& request);
Result<AuthResponse> auth_register(const ServiceClient& client, const RegisterRequest& request);
Result<AuthResponse> auth_refresh(const ServiceClient& client, const RefreshTokenRequest& request);
Result<void> auth_logout(const ServiceClient& client, const RefreshTokenRequest& request);
// The access token travels beside the record here, while auth_logout gets its refresh token inside
// the record.
Result<void> change_password(const ServiceClient& client, std::string_view access_token,
                             const ChangePasswordRequest& request);
Result<CurrentUser> update_current_user(const ServiceClient& client, std::string_view access_token,
                                        const UpdateCurrentUserRequest& request);

// The credential-store entry of the refresh token.
inline constexpr std::string_view kCredentialService = "murtavine-app";
inline constexpr std::string_view kCredentialUser = "refresh-token";
// This and the next three prefixes end in a colon and a space, so a cause can be appended
// directly.
inline constexpr std::string_view kSecureStorageFailedPrefix = "Failed to initialize secure storage: ";
inline constexpr std::string_view kStoreFailedPrefix = "Failed to store refresh token: ";
inline constexpr std::string_view kReadFailedPrefix = "Failed to read refresh token: ";
inline constexpr std::string_view kClearFailedPrefix = "Failed to clear refresh token: ";

Result<shell::CredentialEntry> refresh_token_entry();
Result<void> store_refresh_token(std::string_view token);
// Two layers of result: an error means the read failed, an empty optional means it succeeded
// without finding a token.
Result<std::optional<std::string>> read_refresh_token();
Result<void> clear_refresh_token();

// The 15 commands of start-up, session and window.
std::span<const CommandSpec> session_commands();

}  // namespace murtavine::app
