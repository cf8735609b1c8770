/*
 * Declares the calls that the integration commands make on the service, from plain reads and
 * changes to the full desktop sign-ins. Each function takes the client and the user's token from
 * its caller and reports failure through its Result, so a command can pass the outcome straight on
 * as its answer. The OAuth calls come in pairs: a start request yields a URL for the browser, and
 * an exchange request turns the code that comes back into a status or connection record. The
 * connect functions at the end cover a sign-in as one blocking call.
 */
#pragma once
// The integration requests: one request each through the request core, answers decoded into
// their records ("Murtavine returned invalid integration JSON: " + the reader's text).
#include <optional>
#include <string_view>
#include <vector>

#include "murtavine/client/service_client.hpp"
#include "murtavine/app/integrations/records.hpp"
#include "murtavine/app/oauth/sign_in.hpp"

namespace murtavine::app::integrations {

// MCP connections and managed apps.
Result<std::vector<McpConnection>> list_mcp_connections(const ServiceClient& client, std::string_view token);
// Unset optionals in the payload still reach the service as null, unlike in the update call below.
Result<McpConnection> create_mcp_connection(const ServiceClient& client, std::string_view token,
                                            const McpConnectionRequest& payload);
// The id picks the connection and is not part of the payload. A field left unset is missing from
// the body, so a caller fills in just what it wants to change.
Result<McpConnection> update_mcp_connection(const ServiceClient& client, std::string_view token,
                                            std::string_view connection_id, const McpConnectionUpdateRequest& payload);
// Success carries no record, so a caller that shows the list has to fetch it again.
Result<void> delete_mcp_connection(const ServiceClient& client, std::string_view token, std::string_view connection_id);
Result<std::vector<ManagedMcpApp>> list_managed_mcp_apps(const ServiceClient& client, std::string_view token);
// Names the app by its key and not by a connection id. The returned record has the connection
// inside it as an optional, so a caller must test for it before use.
Result<ManagedMcpApp> connect_managed_mcp_app(const ServiceClient& client, std::string_view token,
                                              std::string_view app_key);
Result<void> disconnect_managed_mcp_app(const ServiceClient& client, std::string_view token, std::string_view app_key);
// There are two tokens here, both plain text views: `token` is the user's access token for the
// service, `github_token` is the value being stored. Swapping them compiles.
Result<ManagedMcpApp> set_github_mcp_token(const ServiceClient& client, std::string_view token,
                                           std::string_view github_token);

// Status and tokens of the outside connections.
Result<IntegrationSettingsStatus> get_integration_settings_status(const ServiceClient& client, std::string_view token);
Result<GoogleIntegrationStatus> get_google_status(const ServiceClient& client, std::string_view token);
Result<MicrosoftIntegrationStatus> get_microsoft_status(const ServiceClient& client, std::string_view token);
Result<SlackConnectionStatus> get_slack_status(const ServiceClient& client, std::string_view token);
// Method and path are left to the caller because several addresses answer with the same record;
// the commands use it with GET for /integrations/notion/status and for
// /integrations/notion/personal/status.
Result<NotionConnectionStatus> request_notion_status(const ServiceClient& client, HttpMethod method,
                                                     std::string_view path, std::string_view token);
// The path decides whose token is set: the commands pass /integrations/notion/internal-token or
// /integrations/notion/personal-token with the same body type.
Result<NotionConnectionStatus> set_notion_token(const ServiceClient& client, std::string_view token,
                                                std::string_view path, const NotionTokenRequest& body);
Result<SlackConnectionStatus> set_slack_bot_token(const ServiceClient& client, std::string_view token,
                                                  const SlackBotTokenRequest& body);
// DELETE of a fixed path; a successful answer is read and dropped.
Result<void> disconnect_integration(const ServiceClient& client, std::string_view token, std::string_view path);

// The sign-in requests.
Result<McpIntegrationAuthUrlResponse> start_mcp_oauth(const ServiceClient& client, std::string_view token,
                                                      std::string_view connection_id, const OAuthStartRequest& body);
// Second half of the MCP sign-in. By the OAuth rules for code challenges, the body must carry the
// verifier that the challenge in the start request was made from, and the same redirect address;
// the connection id has to match as well.
Result<McpConnection> exchange_mcp_oauth_code(const ServiceClient& client, std::string_view token,
                                              std::string_view connection_id, const OAuthExchangeRequest& body);
Result<MicrosoftIntegrationAuthUrlResponse> start_microsoft_oauth(const ServiceClient& client, std::string_view token,
                                                                  const OAuthStartRequest& body);
// Gives the new account status, so a caller needs no further status request after the exchange.
Result<MicrosoftIntegrationStatus> exchange_microsoft_oauth_code(const ServiceClient& client, std::string_view token,
                                                                 const OAuthExchangeRequest& body);
// Takes its own body type, in which the redirect address and the challenge fields are optional;
// the Microsoft and MCP starts require them.
Result<GoogleIntegrationAuthUrlResponse> start_google_oauth(const ServiceClient& client, std::string_view token,
                                                            const GoogleOAuthStartRequest& body);

// The desktop sign-ins (blocking; no lock held). `opener` is the system opener to try first.
Result<McpConnection> connect_mcp_desktop(const ServiceClient& client, std::string_view token,
                                          std::string_view connection_id, const oauth::SystemOpener& opener = {});
// Occupies the calling thread until the sign-in ends, so it must not run on a thread that keeps
// the window responsive. An empty opener, the default, means that no system opener is supplied.
Result<MicrosoftIntegrationStatus> connect_microsoft_desktop(const ServiceClient& client, std::string_view token,
                                                             const oauth::SystemOpener& opener = {});
// Asks for the Google authorization URL and opens it; writes its three progress lines to
// standard error.
Result<void> connect_google_desktop(const ServiceClient& client, std::string_view token,
                                    const oauth::SystemOpener& opener = {});

}  // namespace murtavine::app::integrations
