#pragma once
// Records of the health and authentication endpoints. Decoded from the answer text, so a field
// key given twice fails ("duplicate field `<key>`").

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "murtavine/client/record.hpp"

namespace murtavine {

/// Decode-failure text of the sign-in family (no detail passed on).
inline constexpr std::string_view kInvalidAuthJson = "Murtavine returned invalid auth JSON";

struct AuthTokens {
  std::string access_token;
  std::string refresh_token;
  std::uint64_t expires_in = 0;
  std::string token_type;
};

struct CurrentUser {
  std::string id;
  std::string email;
  std::optional<std::string> full_name;
  std::string role;
  bool is_active = false;
  std::string created_at;
};

struct AuthResponse {
  AuthTokens tokens;
  CurrentUser user;
};

/// Read with snake_case keys, written toward the web interface with camelCase keys.
struct AuthConfigResponse {
  bool registration_enabled = false;
  std::vector<std::string> allowed_registration_domains;
  bool knowledge_events_enabled = false;
};

struct LoginRequest {
  std::string email;
  std::string password;
};

struct RegisterRequest {
  std::string email;
  std::string invite_key;
  std::string password;
  std::optional<std::string> full_name;
};

struct RefreshTokenRequest {
  std::string refresh_token;
};

struct ChangePasswordRequest {
  std::string current_password;
  std::string new_password;
};

struct UpdateCurrentUserRequest {
  std::optional<std::string> full_name;
};

const Record<AuthTokens>& murtavine_record(const AuthTokens*);
const Record<CurrentUser>& murtavine_record(const CurrentUser*);
const Record<AuthResponse>& murtavine_record(const AuthResponse*);
const Record<AuthConfigResponse>& murtavine_record(const AuthConfigResponse*);
const Record<LoginRequest>& murtavine_record(const LoginRequest*);
const Record<RegisterRequest>& murtavine_record(const RegisterRequest*);
const Record<RefreshTokenRequest>& murtavine_record(const RefreshTokenRequest*);
const Record<ChangePasswordRequest>& murtavine_record(const ChangePasswordRequest*);
const Record<UpdateCurrentUserRequest>& murtavine_record(const UpdateCurrentUserRequest*);

/// Named accessors of the same tables.
inline const Record<AuthTokens>& auth_tokens_record() {
  return murtavine_record(static_cast<const AuthTokens*>(nullptr));
}
inline const Record<CurrentUser>& current_user_record() {
  return murtavine_record(static_cast<const CurrentUser*>(nullptr));
}
inline const Record<AuthResponse>& auth_response_record() {
  return murtavine_record(static_cast<const AuthResponse*>(nullptr));
}
inline const Record<AuthConfigResponse>& auth_config_response_record() {
  return murtavine_record(static_cast<const AuthConfigResponse*>(nullptr));
}

}  // namespace murtavine
