/*
 * Each function returns a reference to a constant that is built on its first call and then shared,
 * so callers may keep the reference.
 */
#include "murtavine/app/oauth/configs.hpp"

namespace murtavine::app::oauth {

const OAuthCallbackConfig& mcp_callback_config() {
  static const OAuthCallbackConfig config{"MCP", "localhost", "/oauth/mcp/callback"};
  return config;
}

const OAuthCallbackConfig& microsoft_callback_config() {
  static const OAuthCallbackConfig config{"Microsoft", "localhost", "/oauth/microsoft/callback"};
  return config;
}

const OAuthCallbackConfig& google_callback_config() {
  static const OAuthCallbackConfig config{"Google", "", ""};
  return config;
}

}  // namespace murtavine::app::oauth
