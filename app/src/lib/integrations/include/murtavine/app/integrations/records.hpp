/*
 * Holds the data that passes between the integration endpoints, the commands and the page. The
 * structs are plain values without behaviour; the murtavine_record overloads at the end link each
 * one to the description by which it is read and written. Status and connection records come from
 * the service, request records go to it, and the payload records for MCP connections are also read
 * from the page's arguments. A new field therefore needs a place both in the struct and in its
 * record description.
 */
#pragma once
// Records of the integration endpoints: MCP connections and managed apps, the status of the
// outside connections, and the sign-in request and answer bodies. Read and written by the
// client's record reader (snake_case keys, declaration order).
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "murtavine/client/record.hpp"

namespace murtavine::app::integrations {

using TextList = std::vector<std::string>;
using TextMap = std::map<std::string, std::string>;

// Describes a stored connection without its secret values: for headers and environment it has
// flags and key lists, while the values themselves have a place only in the request records below.
struct McpConnection {
  std::string id;
  std::optional<std::string> app_key;
  std::string label;
  std::string transport;
  std::optional<std::string> url;
  std::optional<std::string> command;
  // An optional list keeps two cases apart: no value at all, and a list that is present but empty.
  std::optional<TextList> args;
  std::optional<std::string> cwd;
  std::optional<std::string> bearer_token_env_var;
  // A std::map sorts its keys and holds each one once, so the order in which the entries arrived
  // is not kept.
  std::optional<TextMap> header_env;
  std::optional<TextList> env_passthrough;
  bool enabled = false;
  bool has_headers = false;
  bool has_env = false;
  std::optional<TextList> header_keys;
  std::optional<TextList> env_keys;
  bool auth_required = false;
  std::optional<std::string> last_error;
  std::string created_at;
  std::string updated_at;
};

// The app's own label, transport and url are required, while the connection is nested whole and
// may be absent; an app can thus be listed without being connected.
struct ManagedMcpApp {
  std::string app_key;
  std::string label;
  std::string transport;
  std::string url;
  std::optional<McpConnection> connection;
};

// The create body: every key written, absent ones as null. `headers` and `env` hold secret
// values that only pass through.
struct McpConnectionRequest {
  std::string label;
  std::string transport;
  std::optional<std::string> url;
  std::optional<std::string> command;
  std::optional<TextList> args;
  std::optional<std::string> cwd;
  std::optional<std::string> bearer_token_env_var;
  std::optional<TextMap> headers;
  std::optional<TextMap> header_env;
  std::optional<TextMap> env;
  std::optional<TextList> env_passthrough;
  // A plain bool, so a request built in code without setting it asks for a disabled connection.
  bool enabled = false;
};

// The change body: only the keys given a value are written.
struct McpConnectionUpdateRequest {
  // Optional here though required on creation, because an unset field means "leave out of the
  // body".
  std::optional<std::string> label;
  std::optional<std::string> transport;
  std::optional<std::string> url;
  std::optional<std::string> command;
  std::optional<TextList> args;
  std::optional<std::string> cwd;
  std::optional<std::string> bearer_token_env_var;
  std::optional<TextMap> headers;
  std::optional<TextMap> header_env;
  std::optional<TextMap> env;
  std::optional<TextList> env_passthrough;
  // Optional so that false can be sent on purpose: an unset value is left out, false is written.
  // With a plain bool, a mere change of label would also carry enabled as false.
  std::optional<bool> enabled;
};

struct GithubMcpTokenRequest {
  std::string token;
};

// The Google and Microsoft status records share their fields but not their names.
struct AccountIntegrationStatus {
  bool connected = false;
  std::string provider;
  std::optional<std::string> email;
  TextList scopes;
  bool has_refresh_token = false;
  std::optional<std::string> connected_at;
  std::optional<std::string> updated_at;
};
// Adds no fields, but being a type of its own lets overloads tell Google from Microsoft. The
// shared base has no record overload, so it can't be read or written by itself.
struct GoogleIntegrationStatus : AccountIntegrationStatus {};
struct MicrosoftIntegrationStatus : AccountIntegrationStatus {};

struct NotionConnectionStatus {
  // The one required field: a reply with no details beyond this flag still makes a full record,
  // with the rest unset.
  bool configured = false;
  std::optional<std::string> id;
  std::optional<std::string> credential_scope;
  std::optional<std::string> label;
  std::optional<std::string> status;
  std::optional<std::string> last_validated_at;
  std::optional<std::string> last_validation_error;
  std::optional<std::string> created_at;
  std::optional<std::string> updated_at;
};

// Follows the Notion record, with the team and the bot user in place of the credential scope.
struct SlackConnectionStatus {
  bool configured = false;
  std::optional<std::string> id;
  std::optional<std::string> label;
  std::optional<std::string> status;
  std::optional<std::string> team_id;
  std::optional<std::string> team_name;
  std::optional<std::string> bot_user_id;
  std::optional<std::string> last_validated_at;
  std::optional<std::string> last_validation_error;
  std::optional<std::string> created_at;
  std::optional<std::string> updated_at;
};

// Nests the four status records by value and none is optional. Each is the same type that the
// single status request returns, so a change to one of them changes this combined answer too.
struct IntegrationSettingsStatus {
  GoogleIntegrationStatus google;
  MicrosoftIntegrationStatus microsoft;
  NotionConnectionStatus notion;
  SlackConnectionStatus slack;
};

// Both fields are strings and callers fill them by position, so their order here is part of the
// contract: label first, then the secret.
struct NotionTokenRequest {
  std::string label;
  std::string notion_token;
};

struct SlackBotTokenRequest {
  std::string label;
  std::string bot_token;
};

// Sign-in bodies and the authorization-URL answers.
struct OAuthStartRequest {
  // Sent first in a sign-in. The challenge is derived from a secret verifier, which stays with the
  // caller until the exchange request.
  std::string runtime;
  std::string redirect_uri;
  std::string code_challenge;
  std::string code_challenge_method;
};
struct GoogleOAuthStartRequest {
  std::string runtime;
  // Optional, together with the two challenge fields, so a Google sign-in can be started with the
  // runtime alone.
  std::optional<std::string> redirect_uri;
  std::optional<std::string> code_challenge;
  std::optional<std::string> code_challenge_method;
};
// Sent after the browser returns. The code and state come from the callback, while the redirect
// address and the verifier must belong to the start request that opened this sign-in.
struct OAuthExchangeRequest {
  std::string runtime;
  std::string code;
  std::string state;
  std::string redirect_uri;
  std::string code_verifier;
};
// The three URL answers have the same shape but stay separate types, so that each has its own
// record overload and a result of one provider can't be passed as that of another.
struct McpIntegrationAuthUrlResponse {
  std::string url;
};
struct GoogleIntegrationAuthUrlResponse {
  std::string url;
};
struct MicrosoftIntegrationAuthUrlResponse {
  std::string url;
};

// The pointer parameter has no name and serves to choose the overload by type. Keeping these
// functions in the namespace of the records lets argument-dependent lookup find them from the
// reader's templates. They return references, so the caller does not own the description.
const Record<McpConnection>& murtavine_record(const McpConnection*);
const Record<ManagedMcpApp>& murtavine_record(const ManagedMcpApp*);
const Record<McpConnectionRequest>& murtavine_record(const McpConnectionRequest*);
const Record<McpConnectionUpdateRequest>& murtavine_record(const McpConnectionUpdateRequest*);
const Record<GithubMcpTokenRequest>& murtavine_record(const GithubMcpTokenRequest*);
// Google and Microsoft need an overload each, even with the same fields, because the pointer type
// is what selects the record.
const Record<GoogleIntegrationStatus>& murtavine_record(const GoogleIntegrationStatus*);
const Record<MicrosoftIntegrationStatus>& murtavine_record(const MicrosoftIntegrationStatus*);
const Record<NotionConnectionStatus>& murtavine_record(const NotionConnectionStatus*);
const Record<SlackConnectionStatus>& murtavine_record(const SlackConnectionStatus*);
const Record<IntegrationSettingsStatus>& murtavine_record(const IntegrationSettingsStatus*);
const Record<NotionTokenRequest>& murtavine_record(const NotionTokenRequest*);
const Record<SlackBotTokenRequest>& murtavine_record(const SlackBotTokenRequest*);
const Record<OAuthStartRequest>& murtavine_record(const OAuthStartRequest*);
const Record<GoogleOAuthStartRequest>& murtavine_record(const GoogleOAuthStartRequest*);
const Record<OAuthExchangeRequest>& murtavine_record(const OAuthExchangeRequest*);
const Record<McpIntegrationAuthUrlResponse>& murtavine_record(const McpIntegrationAuthUrlResponse*);
const Record<GoogleIntegrationAuthUrlResponse>& murtavine_record(const GoogleIntegrationAuthUrlResponse*);
const Record<MicrosoftIntegrationAuthUrlResponse>& murtavine_record(const MicrosoftIntegrationAuthUrlResponse*);

}  // namespace murtavine::app::integrations
