/*
 * Maps the JSON keys of the integration requests and replies to struct members. Each
 * murtavine_record overload ignores its pointer's value and uses only its type, which lets generic
 * reading and writing code find the right table. The Record is a function-local static, built on
 * the first call and returned by reference for the rest of the program. Member types and the
 * optional DuplicateKeys and AbsentFields settings decide how missing, null and repeated keys are
 * treated.
 */
#include "murtavine/app/integrations/records.hpp"

namespace murtavine::app::integrations {
namespace {

// Works for any struct with these members, here the Google and Microsoft statuses. The explicit
// arguments fix owner and value type: a member of another type fails to compile, and an inherited
// member would still be bound to T.
template <class T>
std::vector<FieldDef<T>> account_status_fields() {
  // The std::optional entries may be missing from a reply and are then written as null, so a reply
  // without "email" gives "email":null. The others must be present.
  return {field<T, bool>("connected", &T::connected),
          field<T, std::string>("provider", &T::provider),
          field<T, std::optional<std::string>>("email", &T::email),
          field<T, TextList>("scopes", &T::scopes),
          field<T, bool>("has_refresh_token", &T::has_refresh_token),
          field<T, std::optional<std::string>>("connected_at", &T::connected_at),
          field<T, std::optional<std::string>>("updated_at", &T::updated_at)};
}

// The create and change bodies share their keys; they differ in presence and in writing.
template <class T>
std::vector<FieldDef<T>> connection_request_fields() {
  // Value types are deduced from each struct, which is how one list gives two presence rules: a
  // create without "transport" is refused, while an update may leave out every key. A key added
  // here needs a member of that name in both structs.
  return {field("label", &T::label),
          field("transport", &T::transport),
          field("url", &T::url),
          field("command", &T::command),
          field("args", &T::args),
          field("cwd", &T::cwd),
          field("bearer_token_env_var", &T::bearer_token_env_var),
          field("headers", &T::headers),
          field("header_env", &T::header_env),
          field("env", &T::env),
          field("env_passthrough", &T::env_passthrough),
          field("enabled", &T::enabled)};
}

}  // namespace

// Keys outside this table are dropped on reading, so they cannot reach the page. The table has no
// "headers" or "env" entry, only has_headers, has_env and the key lists, so header and environment
// values in a reply are not passed on.
const Record<McpConnection>& murtavine_record(const McpConnection*) {
  using T = McpConnection;
  // Initialisation of a local static runs once even when several threads make the first call
  // together.
  static const Record<T> r{"McpConnection",
                           {field("id", &T::id),
                            field("app_key", &T::app_key),
                            field("label", &T::label),
                            field("transport", &T::transport),
                            field("url", &T::url),
                            field("command", &T::command),
                            field("args", &T::args),
                            field("cwd", &T::cwd),
                            field("bearer_token_env_var", &T::bearer_token_env_var),
                            field("header_env", &T::header_env),
                            field("env_passthrough", &T::env_passthrough),
                            field("enabled", &T::enabled),
                            field("has_headers", &T::has_headers),
                            field("has_env", &T::has_env),
                            field("header_keys", &T::header_keys),
                            field("env_keys", &T::env_keys),
                            field("auth_required", &T::auth_required),
                            field("last_error", &T::last_error),
                            field("created_at", &T::created_at),
                            field("updated_at", &T::updated_at)}};
  return r;
}

// The nested connection is read with McpConnection's own table. A reply without it is valid and is
// written as "connection":null.
const Record<ManagedMcpApp>& murtavine_record(const ManagedMcpApp*) {
  using T = ManagedMcpApp;
  static const Record<T> r{"ManagedMcpApp",
                           {field("app_key", &T::app_key), field("label", &T::label), field("transport", &T::transport),
                            field("url", &T::url), field("connection", &T::connection)}};
  return r;
}

// With the default settings unset fields are written as null, so a create body shows all twelve
// keys. Extra keys from the page, such as "id", are ignored.
const Record<McpConnectionRequest>& murtavine_record(const McpConnectionRequest*) {
  static const Record<McpConnectionRequest> r{"McpConnectionRequest",
                                              connection_request_fields<McpConnectionRequest>()};
  return r;
}

// kSkip leaves unset fields out, which is what makes the PATCH partial. A null counts as unset:
// {"url":null,"enabled":true} is sent on as {"enabled":true}, so null does not clear a stored
// value. With kLastWins, a repeated key takes its last value.
const Record<McpConnectionUpdateRequest>& murtavine_record(const McpConnectionUpdateRequest*) {
  static const Record<McpConnectionUpdateRequest> r{"McpConnectionUpdateRequest",
                                                    connection_request_fields<McpConnectionUpdateRequest>(),
                                                    DuplicateKeys::kLastWins, AbsentFields::kSkip};
  return r;
}

// Holds the GitHub token for the body; the token that authorises the call is not part of it.
const Record<GithubMcpTokenRequest>& murtavine_record(const GithubMcpTokenRequest*) {
  static const Record<GithubMcpTokenRequest> r{"GithubMcpTokenRequest",
                                               {field("token", &GithubMcpTokenRequest::token)}};
  return r;
}

// The name string appears in error texts, such as "expected struct GoogleIntegrationStatus", so
// renaming it changes what the page receives.
const Record<GoogleIntegrationStatus>& murtavine_record(const GoogleIntegrationStatus*) {
  static const Record<GoogleIntegrationStatus> r{"GoogleIntegrationStatus",
                                                 account_status_fields<GoogleIntegrationStatus>()};
  return r;
}

// Shares its fields with the Google status but keeps its own name, so that a decoding error tells
// which provider's reply was malformed.
const Record<MicrosoftIntegrationStatus>& murtavine_record(const MicrosoftIntegrationStatus*) {
  static const Record<MicrosoftIntegrationStatus> r{"MicrosoftIntegrationStatus",
                                                    account_status_fields<MicrosoftIntegrationStatus>()};
  return r;
}

// "configured" is required: {} fails with "missing field `configured`", while
// {"configured":true,"label":"n"} is read and the remaining seven fields are written as null.
const Record<NotionConnectionStatus>& murtavine_record(const NotionConnectionStatus*) {
  using T = NotionConnectionStatus;
  static const Record<T> r{
      "NotionConnectionStatus",
      {field("configured", &T::configured), field("id", &T::id), field("credential_scope", &T::credential_scope),
       field("label", &T::label), field("status", &T::status), field("last_validated_at", &T::last_validated_at),
       field("last_validation_error", &T::last_validation_error), field("created_at", &T::created_at),
       field("updated_at", &T::updated_at)}};
  return r;
}

// {"configured":true} alone is a valid reply; the other ten fields are then written as null.
const Record<SlackConnectionStatus>& murtavine_record(const SlackConnectionStatus*) {
  using T = SlackConnectionStatus;
  static const Record<T> r{
      "SlackConnectionStatus",
      {field("configured", &T::configured), field("id", &T::id), field("label", &T::label), field("status", &T::status),
       field("team_id", &T::team_id), field("team_name", &T::team_name), field("bot_user_id", &T::bot_user_id),
       field("last_validated_at", &T::last_validated_at), field("last_validation_error", &T::last_validation_error),
       field("created_at", &T::created_at), field("updated_at", &T::updated_at)}};
  return r;
}

// All four parts are read through their own tables, and an error inside one of them refuses the
// whole record.
const Record<IntegrationSettingsStatus>& murtavine_record(const IntegrationSettingsStatus*) {
  using T = IntegrationSettingsStatus;
  static const Record<T> r{"IntegrationSettingsStatus",
                           {field("google", &T::google), field("microsoft", &T::microsoft), field("notion", &T::notion),
                            field("slack", &T::slack)}};
  return r;
}

// The service's key is "notion_token", while the page passes the argument as "notionToken"; the
// two spellings must not be mixed up here.
const Record<NotionTokenRequest>& murtavine_record(const NotionTokenRequest*) {
  using T = NotionTokenRequest;
  static const Record<T> r{"NotionTokenRequest", {field("label", &T::label), field("notion_token", &T::notion_token)}};
  return r;
}

// Follows the same split in spelling: "bot_token" for the service, "botToken" from the page.
const Record<SlackBotTokenRequest>& murtavine_record(const SlackBotTokenRequest*) {
  using T = SlackBotTokenRequest;
  static const Record<T> r{"SlackBotTokenRequest", {field("label", &T::label), field("bot_token", &T::bot_token)}};
  return r;
}

// Carries the challenge; the matching code_verifier is sent only later, in OAuthExchangeRequest.
const Record<OAuthStartRequest>& murtavine_record(const OAuthStartRequest*) {
  using T = OAuthStartRequest;
  static const Record<T> r{
      "OAuthStartRequest",
      {field("runtime", &T::runtime), field("redirect_uri", &T::redirect_uri),
       field("code_challenge", &T::code_challenge), field("code_challenge_method", &T::code_challenge_method)}};
  return r;
}

// Has the same keys as OAuthStartRequest, but the challenge and its method may be unset. Without
// kSkip they are still sent, as null.
const Record<GoogleOAuthStartRequest>& murtavine_record(const GoogleOAuthStartRequest*) {
  using T = GoogleOAuthStartRequest;
  static const Record<T> r{
      "GoogleOAuthStartRequest",
      {field("runtime", &T::runtime), field("redirect_uri", &T::redirect_uri),
       field("code_challenge", &T::code_challenge), field("code_challenge_method", &T::code_challenge_method)}};
  return r;
}

// redirect_uri is repeated from the start request because OAuth expects the same value in both
// legs.
const Record<OAuthExchangeRequest>& murtavine_record(const OAuthExchangeRequest*) {
  using T = OAuthExchangeRequest;
  static const Record<T> r{"OAuthExchangeRequest",
                           {field("runtime", &T::runtime), field("code", &T::code), field("state", &T::state),
                            field("redirect_uri", &T::redirect_uri), field("code_verifier", &T::code_verifier)}};
  return r;
}

// kReject refuses a reply that has "url" twice, so there is no question which of the two would be
// opened in the browser.
const Record<McpIntegrationAuthUrlResponse>& murtavine_record(const McpIntegrationAuthUrlResponse*) {
  static const Record<McpIntegrationAuthUrlResponse> r{
      "McpIntegrationAuthUrlResponse", {field("url", &McpIntegrationAuthUrlResponse::url)}, DuplicateKeys::kReject};
  return r;
}

// Duplicates are refused here as well, since connect_google_desktop opens this url directly.
const Record<GoogleIntegrationAuthUrlResponse>& murtavine_record(const GoogleIntegrationAuthUrlResponse*) {
  static const Record<GoogleIntegrationAuthUrlResponse> r{"GoogleIntegrationAuthUrlResponse",
                                                          {field("url", &GoogleIntegrationAuthUrlResponse::url)},
                                                          DuplicateKeys::kReject};
  return r;
}

// Follows the same duplicate rule; this url is handed to the desktop sign-in by
// connect_microsoft_desktop.
const Record<MicrosoftIntegrationAuthUrlResponse>& murtavine_record(const MicrosoftIntegrationAuthUrlResponse*) {
  static const Record<MicrosoftIntegrationAuthUrlResponse> r{"MicrosoftIntegrationAuthUrlResponse",
                                                             {field("url", &MicrosoftIntegrationAuthUrlResponse::url)},
                                                             DuplicateKeys::kReject};
  return r;
}

}  // namespace murtavine::app::integrations
