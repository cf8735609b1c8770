#pragma once
// The fixed callback settings of each desktop sign-in.
#include <string>

namespace murtavine::app::oauth {

// Fixed per flow: the name used in messages, and the host and path of the redirect URI.
struct OAuthCallbackConfig {
  std::string label;
  std::string host;
  std::string path;
};

const OAuthCallbackConfig& mcp_callback_config();        // "MCP", "localhost", "/oauth/mcp/callback"
const OAuthCallbackConfig& microsoft_callback_config();  // "Microsoft", "localhost", "/oauth/microsoft/callback"
const OAuthCallbackConfig& google_callback_config();     // "Google", "", "" (browser opener only)

}  // namespace murtavine::app::oauth
