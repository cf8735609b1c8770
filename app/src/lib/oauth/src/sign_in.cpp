/*
 * Runs a sign-in up to the browser's callback and holds the process-wide settings. The listener
 * comes first, because its port is part of the redirect URI the start step needs. A step that
 * fails returns its error at once, and the listener closes with it.
 */
#include "murtavine/app/oauth/sign_in.hpp"

#include <mutex>
#include <utility>

namespace murtavine::app::oauth {
namespace {

std::mutex g_settings_mutex;
SignInSettings g_settings;

}  // namespace

// Returns a copy, so the lock is not held while a flow waits.
SignInSettings sign_in_settings() {
  std::lock_guard lock(g_settings_mutex);
  return g_settings;
}

void set_sign_in_settings(SignInSettings settings) {
  std::lock_guard lock(g_settings_mutex);
  g_settings = std::move(settings);
}

Result<SignInCallback> run_sign_in_until_callback(
    const OAuthCallbackConfig& config, const std::function<Result<std::string>(const StartStepInput&)>& start,
    const SystemOpener& system_opener) {
  ASSIGN_OR_RETURN(auto listener, start_loopback_listener(config));
  std::string redirect_uri = listener.redirect_uri();

  std::string verifier = generate_pkce_verifier();
  std::string challenge = pkce_s256_challenge(verifier);

  ASSIGN_OR_RETURN(auto url, start(StartStepInput{redirect_uri, std::move(challenge), "S256"}));

  RETURN_IF_ERROR(open_in_browser(config.label, url, system_opener));

  const SignInSettings settings = sign_in_settings();
  // The expected state is read back from the authorization URL itself; a URL without one leaves
  // the callback's state unchecked.
  ASSIGN_OR_RETURN(auto params,
                   serve_oauth_callback(std::move(listener), config,
                                        CallbackExpectation{query_state(url), settings.callback_time_limit}));
  return SignInCallback{std::move(params), std::move(redirect_uri), std::move(verifier)};
}

}  // namespace murtavine::app::oauth
