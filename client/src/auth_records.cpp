/*
 * Describes the sign-in and account messages as tables that tie JSON key names to struct members.
 * Each overload of murtavine_record builds one table and returns it by reference; the unnamed
 * pointer parameter is never read and serves just to pick the overload by type, so a null pointer
 * of the right type is enough. The tables for tokens, user, sign-in answer and configuration pass
 * DuplicateKeys::kReject, while the request tables leave that argument out.
 */
#include "murtavine/client/auth_records.hpp"

namespace murtavine {

const Record<AuthTokens>& murtavine_record(const AuthTokens*) {
  // Built on the first call and kept for the rest of the program, so the returned reference stays
  // valid; C++ makes this first initialisation safe when threads race. The compiler checks the
  // member pointers but not the key strings, so a mistyped key still builds.
  static const Record<AuthTokens> r{
      "AuthTokens",
      {field("access_token", &AuthTokens::access_token), field("refresh_token", &AuthTokens::refresh_token),
       field("expires_in", &AuthTokens::expires_in), field("token_type", &AuthTokens::token_type)},
      DuplicateKeys::kReject};
  return r;
}

const Record<CurrentUser>& murtavine_record(const CurrentUser*) {
  static const Record<CurrentUser> r{
      "CurrentUser",
      {field("id", &CurrentUser::id), field("email", &CurrentUser::email), field("full_name", &CurrentUser::full_name),
       field("role", &CurrentUser::role), field("is_active", &CurrentUser::is_active),
       field("created_at", &CurrentUser::created_at)},
      DuplicateKeys::kReject};
  return r;
}

const Record<AuthResponse>& murtavine_record(const AuthResponse*) {
  // Both members are structs with tables of their own above, so a change to the keys of tokens or
  // user belongs there.
  static const Record<AuthResponse> r{"AuthResponse",
                                      {field("tokens", &AuthResponse::tokens), field("user", &AuthResponse::user)},
                                      DuplicateKeys::kReject};
  return r;
}

const Record<AuthConfigResponse>& murtavine_record(const AuthConfigResponse*) {
  // Each field carries two spellings: the snake_case name given to field and a camelCase one given
  // to written_as, such as registration_enabled and registrationEnabled. Change them as a pair.
  static const Record<AuthConfigResponse> r{
      "AuthConfigResponse",
      {field("registration_enabled", &AuthConfigResponse::registration_enabled).written_as("registrationEnabled"),
       field("allowed_registration_domains", &AuthConfigResponse::allowed_registration_domains)
           .written_as("allowedRegistrationDomains"),
       field("knowledge_events_enabled", &AuthConfigResponse::knowledge_events_enabled)
           .written_as("knowledgeEventsEnabled")},
      DuplicateKeys::kReject};
  return r;
}

const Record<LoginRequest>& murtavine_record(const LoginRequest*) {
  // With no third argument, the duplicate-key handling is whatever Record defaults to.
  static const Record<LoginRequest> r{
      "LoginRequest", {field("email", &LoginRequest::email), field("password", &LoginRequest::password)}};
  return r;
}

const Record<RegisterRequest>& murtavine_record(const RegisterRequest*) {
  static const Record<RegisterRequest> r{
      "RegisterRequest",
      {field("email", &RegisterRequest::email), field("invite_key", &RegisterRequest::invite_key),
       field("password", &RegisterRequest::password), field("full_name", &RegisterRequest::full_name)}};
  return r;
}

const Record<RefreshTokenRequest>& murtavine_record(const RefreshTokenRequest*) {
  static const Record<RefreshTokenRequest> r{"RefreshTokenRequest",
                                             {field("refresh_token", &RefreshTokenRequest::refresh_token)}};
  return r;
}

const Record<ChangePasswordRequest>& murtavine_record(const ChangePasswordRequest*) {
  static const Record<ChangePasswordRequest> r{"ChangePasswordRequest",
                                               {field("current_password", &ChangePasswordRequest::current_password),
                                                field("new_password", &ChangePasswordRequest::new_password)}};
  return r;
}

const Record<UpdateCurrentUserRequest>& murtavine_record(const UpdateCurrentUserRequest*) {
  static const Record<UpdateCurrentUserRequest> r{"UpdateCurrentUserRequest",
                                                  {field("full_name", &UpdateCurrentUserRequest::full_name)}};
  return r;
}

}  // namespace murtavine
