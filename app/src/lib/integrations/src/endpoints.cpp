/*
 * Turns each integration operation into an HTTP request on the ServiceClient and decodes the reply
 * into a typed record. Request structs become JSON through body_of, and ids given by callers
 * become one checked path segment through mcp_path before anything is sent. The desktop sign-ins
 * near the end build on the single calls: MCP and Microsoft hand a start step and an exchange step
 * to oauth::run_desktop_sign_in, while Google only opens the browser. No state is kept here
 * between calls, so client and token are passed in each time.
 */
#include "murtavine/app/integrations/endpoints.hpp"

#include <cstdio>

#include "murtavine/client/endpoint.hpp"
#include "murtavine/client/paths.hpp"

namespace murtavine::app::integrations {
namespace {

// Keys and the handling of unset fields come from the struct's Record: an update with only
// enabled=false becomes {"enabled":false}, while a create writes its unset fields as null.
template <class B>
JsonBody body_of(const B& body) {
  return JsonBody(write_value(body));
}

// "/integrations/mcp/" + the id as one checked segment + suffix.
Result<std::string> mcp_path(std::string_view prefix, std::string_view id, std::string_view suffix = "") {
  // A bad id returns its error here, so the caller never reaches its request. Encoding keeps the
  // id to one segment: "a/b?c" becomes "a%2Fb%3Fc" and can add neither a path level nor a query.
  ASSIGN_OR_RETURN(auto segment, path_id(id));
  // The parts are joined as they stand, so prefix must end with a slash and a suffix must begin
  // with one: "/integrations/mcp/" + "c1" + "/exchange".
  return std::string(prefix) + segment + std::string(suffix);
}

}  // namespace

// The nullopt means that no body is sent. A reply that is not a JSON array is an error, not an
// empty list. Paths here leave out the "/v1" that the service sees in front of them.
Result<std::vector<McpConnection>> list_mcp_connections(const ServiceClient& client, std::string_view token) {
  return request_value<std::vector<McpConnection>>(client, HttpMethod::kGet, "/integrations/mcp", token, std::nullopt);
}

// The payload has no id; the reply carries it. An empty success reply is an error, because a full
// record is expected.
Result<McpConnection> create_mcp_connection(const ServiceClient& client, std::string_view token,
                                            const McpConnectionRequest& payload) {
  return request_value<McpConnection>(client, HttpMethod::kPost, "/integrations/mcp", token, body_of(payload));
}

// Sends just the fields that are set, and an empty payload still goes out as "{}".
Result<McpConnection> update_mcp_connection(const ServiceClient& client, std::string_view token,
                                            std::string_view connection_id, const McpConnectionUpdateRequest& payload) {
  ASSIGN_OR_RETURN(auto path, mcp_path("/integrations/mcp/", connection_id));
  return request_value<McpConnection>(client, HttpMethod::kPatch, path, token, body_of(payload));
}

// A connection_id that path_id refuses gives an error and no DELETE.
Result<void> delete_mcp_connection(const ServiceClient& client, std::string_view token,
                                   std::string_view connection_id) {
  ASSIGN_OR_RETURN(auto path, mcp_path("/integrations/mcp/", connection_id));
  return request_discard(client, HttpMethod::kDelete, path, token);
}

Result<std::vector<ManagedMcpApp>> list_managed_mcp_apps(const ServiceClient& client, std::string_view token) {
  return request_value<std::vector<ManagedMcpApp>>(client, HttpMethod::kGet, "/integrations/mcp/apps", token,
                                                   std::nullopt);
}

// The app is named by the path alone, so the POST has no body.
Result<ManagedMcpApp> connect_managed_mcp_app(const ServiceClient& client, std::string_view token,
                                              std::string_view app_key) {
  ASSIGN_OR_RETURN(auto path, mcp_path("/integrations/mcp/apps/", app_key));
  return request_value<ManagedMcpApp>(client, HttpMethod::kPost, path, token, std::nullopt);
}

// Uses the same path as connect_managed_mcp_app; the method alone decides between connecting and
// disconnecting.
Result<void> disconnect_managed_mcp_app(const ServiceClient& client, std::string_view token, std::string_view app_key) {
  ASSIGN_OR_RETURN(auto path, mcp_path("/integrations/mcp/apps/", app_key));
  return request_discard(client, HttpMethod::kDelete, path, token);
}

// Two tokens meet here: token authorises the call and github_token travels in the body, with
// blanks kept. The path is fixed, so it needs no mcp_path.
Result<ManagedMcpApp> set_github_mcp_token(const ServiceClient& client, std::string_view token,
                                           std::string_view github_token) {
  return request_value<ManagedMcpApp>(client, HttpMethod::kPost, "/integrations/mcp/apps/github/token", token,
                                      body_of(GithubMcpTokenRequest{std::string(github_token)}));
}

// Fetches the four provider statuses in one reply. They are decoded together, so one malformed
// part, such as a Notion object without "configured", fails the whole call.
Result<IntegrationSettingsStatus> get_integration_settings_status(const ServiceClient& client, std::string_view token) {
  return request_value<IntegrationSettingsStatus>(client, HttpMethod::kGet, "/integrations/status", token,
                                                  std::nullopt);
}

// An account that is not connected still needs a full record with connected=false; an empty 200
// reply is an error.
Result<GoogleIntegrationStatus> get_google_status(const ServiceClient& client, std::string_view token) {
  return request_value<GoogleIntegrationStatus>(client, HttpMethod::kGet, "/integrations/google", token, std::nullopt);
}

Result<MicrosoftIntegrationStatus> get_microsoft_status(const ServiceClient& client, std::string_view token) {
  return request_value<MicrosoftIntegrationStatus>(client, HttpMethod::kGet, "/integrations/microsoft", token,
                                                   std::nullopt);
}

Result<SlackConnectionStatus> get_slack_status(const ServiceClient& client, std::string_view token) {
  return request_value<SlackConnectionStatus>(client, HttpMethod::kGet, "/integrations/slack/status", token,
                                              std::nullopt);
}

// The caller picks method and path, which lets one function serve both the shared and the personal
// Notion status. The path is used as given, without path_id.
Result<NotionConnectionStatus> request_notion_status(const ServiceClient& client, HttpMethod method,
                                                     std::string_view path, std::string_view token) {
  return request_value<NotionConnectionStatus>(client, method, path, token, std::nullopt);
}

// Here token comes before path, the reverse of request_notion_status. Both are string_view, so
// swapping them would still compile.
Result<NotionConnectionStatus> set_notion_token(const ServiceClient& client, std::string_view token,
                                                std::string_view path, const NotionTokenRequest& body) {
  return request_value<NotionConnectionStatus>(client, HttpMethod::kPost, path, token, body_of(body));
}

Result<SlackConnectionStatus> set_slack_bot_token(const ServiceClient& client, std::string_view token,
                                                  const SlackBotTokenRequest& body) {
  return request_value<SlackConnectionStatus>(client, HttpMethod::kPost, "/integrations/slack/bot-token", token,
                                              body_of(body));
}

// Succeeds on an empty reply or on JSON, whose content is dropped; a reply such as "OK" that is
// not JSON is an error.
Result<void> disconnect_integration(const ServiceClient& client, std::string_view token, std::string_view path) {
  return request_discard(client, HttpMethod::kDelete, path, token);
}

// First leg of the sign-in: sends the code challenge and gets back the URL to open in the browser.
Result<McpIntegrationAuthUrlResponse> start_mcp_oauth(const ServiceClient& client, std::string_view token,
                                                      std::string_view connection_id, const OAuthStartRequest& body) {
  ASSIGN_OR_RETURN(auto path, mcp_path("/integrations/mcp/", connection_id, "/auth-url"));
  return request_value<McpIntegrationAuthUrlResponse>(client, HttpMethod::kPost, path, token, body_of(body));
}

// Second leg: the code_verifier must be the one from which the challenge sent to start_mcp_oauth
// was derived, or the PKCE check fails.
Result<McpConnection> exchange_mcp_oauth_code(const ServiceClient& client, std::string_view token,
                                              std::string_view connection_id, const OAuthExchangeRequest& body) {
  ASSIGN_OR_RETURN(auto path, mcp_path("/integrations/mcp/", connection_id, "/exchange"));
  return request_value<McpConnection>(client, HttpMethod::kPost, path, token, body_of(body));
}

Result<MicrosoftIntegrationAuthUrlResponse> start_microsoft_oauth(const ServiceClient& client, std::string_view token,
                                                                  const OAuthStartRequest& body) {
  return request_value<MicrosoftIntegrationAuthUrlResponse>(client, HttpMethod::kPost, "/integrations/microsoft/url",
                                                            token, body_of(body));
}

Result<MicrosoftIntegrationStatus> exchange_microsoft_oauth_code(const ServiceClient& client, std::string_view token,
                                                                 const OAuthExchangeRequest& body) {
  return request_value<MicrosoftIntegrationStatus>(client, HttpMethod::kPost, "/integrations/microsoft/exchange", token,
                                                   body_of(body));
}

// Takes its own request type because the Google flow leaves the code challenge unset.
Result<GoogleIntegrationAuthUrlResponse> start_google_oauth(const ServiceClient& client, std::string_view token,
                                                            const GoogleOAuthStartRequest& body) {
  return request_value<GoogleIntegrationAuthUrlResponse>(client, HttpMethod::kPost, "/integrations/google/url", token,
                                                         body_of(body));
}

namespace {

// Values are matched to members by position, so a change in the struct's member order must be
// repeated here.
OAuthStartRequest desktop_start(const oauth::StartStepInput& in) {
  return {"desktop", in.redirect_uri, in.code_challenge, in.code_challenge_method};
}

// Names the same "desktop" runtime as desktop_start, so both legs describe one flow.
OAuthExchangeRequest desktop_exchange(const oauth::ExchangeStepInput& in) {
  return {"desktop", in.code, in.state, in.redirect_uri, in.code_verifier};
}

}  // namespace

Result<McpConnection> connect_mcp_desktop(const ServiceClient& client, std::string_view token,
                                          std::string_view connection_id, const oauth::SystemOpener& opener) {
  // A bad id fails before a port is bound.
  RETURN_IF_ERROR(path_id(connection_id));
  // The steps capture client, token and connection_id by reference, so they may run only while
  // this call is active.
  return oauth::run_desktop_sign_in<McpConnection>(
      oauth::mcp_callback_config(),
      [&](const oauth::StartStepInput& in) -> Result<std::string> {
        // The lambda needs its explicit return type: this macro returns an error while the last
        // line returns a string, and the two would not deduce to one type.
        ASSIGN_OR_RETURN(auto answer, start_mcp_oauth(client, token, connection_id, desktop_start(in)));
        return std::move(answer.url);
      },
      [&](const oauth::ExchangeStepInput& in) {
        return exchange_mcp_oauth_code(client, token, connection_id, desktop_exchange(in));
      },
      opener);
}

// There is no id in these paths, so nothing has to be checked before the sign-in starts.
Result<MicrosoftIntegrationStatus> connect_microsoft_desktop(const ServiceClient& client, std::string_view token,
                                                             const oauth::SystemOpener& opener) {
  return oauth::run_desktop_sign_in<MicrosoftIntegrationStatus>(
      oauth::microsoft_callback_config(),
      [&](const oauth::StartStepInput& in) -> Result<std::string> {
        ASSIGN_OR_RETURN(auto answer, start_microsoft_oauth(client, token, desktop_start(in)));
        return std::move(answer.url);
      },
      [&](const oauth::ExchangeStepInput& in) {
        return exchange_microsoft_oauth_code(client, token, desktop_exchange(in));
      },
      opener);
}

// Success means that the browser launch raised no error, not that the user has signed in. The
// redirect goes to the service, so no code is exchanged here; the result shows up later through
// get_google_status.
Result<void> connect_google_desktop(const ServiceClient& client, std::string_view token,
                                    const oauth::SystemOpener& opener) {
  std::fputs("murtavine google oauth: starting web connect\n", stderr);
  // The two nullopt values are the code challenge and its method. The callback is appended
  // directly to base_url(), which therefore should not end with a slash.
  const GoogleOAuthStartRequest body{"web", client.base_url() + "/integrations/google/callback", std::nullopt,
                                     std::nullopt};
  ASSIGN_OR_RETURN(auto answer, start_google_oauth(client, token, body));
  std::fputs("murtavine google oauth: received authorization URL\n", stderr);
  // Of the callback config only the label is used, since no local callback is awaited.
  RETURN_IF_ERROR(oauth::open_in_browser(oauth::google_callback_config().label, answer.url, opener));
  std::fputs("murtavine google oauth: browser launch attempted\n", stderr);
  return {};
}

}  // namespace murtavine::app::integrations
