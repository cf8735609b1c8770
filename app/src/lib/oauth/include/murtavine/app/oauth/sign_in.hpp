#pragma once
// Desktop sign-in through the system browser: a one-shot loopback listener, PKCE (S256), the
// browser-opener chain and the flow that ties them to the caller's two service requests.
//
// Every operation blocks its thread; none holds a lock while it waits. Codes, states and
// verifiers are never logged or stored.
#include <chrono>
#include <functional>
#include <string>
#include <utility>

#include "murtavine/app/oauth/browser_opener.hpp"
#include "murtavine/app/oauth/callback_server.hpp"
#include "murtavine/app/oauth/configs.hpp"
#include "murtavine/app/oauth/loopback_listener.hpp"
#include "murtavine/app/oauth/pkce.hpp"
#include "murtavine/client/error.hpp"

namespace murtavine::app::oauth {

// Process-wide settings of the sign-in flows; tests shorten the limit and replace the opener.
struct SignInSettings {
  std::chrono::milliseconds callback_time_limit = kDefaultCallbackTimeLimit;
  SystemOpener system_opener;  // when set, replaces every caller's system opener
};
SignInSettings sign_in_settings();
void set_sign_in_settings(SignInSettings settings);

// The flow's two service requests, supplied by the command.
struct StartStepInput {
  std::string redirect_uri;
  std::string code_challenge;
  std::string code_challenge_method;
};
struct ExchangeStepInput {
  std::string code;
  std::string state;
  std::string redirect_uri;
  std::string code_verifier;
};

// Listener, PKCE, start step (gives the authorization URL), browser, callback, exchange step.
// Gives the exchange's result or the first error; the listener is closed on every path.
template <class T>
Result<T> run_desktop_sign_in(const OAuthCallbackConfig& config,
                              const std::function<Result<std::string>(const StartStepInput&)>& start,
                              const std::function<Result<T>(const ExchangeStepInput&)>& exchange,
                              const SystemOpener& system_opener = {});

// Non-template core of run_desktop_sign_in: everything up to the callback.
struct SignInCallback {
  OAuthCallbackParams params;
  std::string redirect_uri;
  std::string verifier;
};
Result<SignInCallback> run_sign_in_until_callback(
    const OAuthCallbackConfig& config, const std::function<Result<std::string>(const StartStepInput&)>& start,
    const SystemOpener& system_opener = {});

template <class T>
Result<T> run_desktop_sign_in(const OAuthCallbackConfig& config,
                              const std::function<Result<std::string>(const StartStepInput&)>& start,
                              const std::function<Result<T>(const ExchangeStepInput&)>& exchange,
                              const SystemOpener& system_opener) {
  ASSIGN_OR_RETURN(auto callback, run_sign_in_until_callback(config, start, system_opener));
  SignInCallback& c = callback;
  return exchange(ExchangeStepInput{std::move(c.params.code), std::move(c.params.state), std::move(c.redirect_uri),
                                    std::move(c.verifier)});
}

}  // namespace murtavine::app::oauth
