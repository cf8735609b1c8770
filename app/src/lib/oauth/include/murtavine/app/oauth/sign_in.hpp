#pragma once
// Desktop sign-in through the system browser: a one-shot loopback listener, PKCE (S256), the
// browser-opener chain and the flow that ties them to the caller's two service requests.
//
// Every operation blocks its thread; none holds a lock while it waits. Codes, states and
// verifiers are never logged or stored.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "murtavine/client/error.hpp"

namespace murtavine::app::oauth {

// How long a flow waits for the browser to come back (accepting and reading the callback).
inline constexpr std::chrono::milliseconds kDefaultCallbackTimeLimit = std::chrono::minutes(5);
// How long a connection may stay silent before its request head is complete; it is then judged
// on what it sent (or dropped when it sent nothing), so an idle connection cannot hold the
// listener while the real callback waits.
inline constexpr std::chrono::milliseconds kConnectionReadLimit = std::chrono::seconds(10);
// Connections waiting for their first bytes at the same time; the oldest is dropped beyond it.
inline constexpr std::size_t kMaxPendingConnections = 32;
// Bytes examined of a callback request: its head is gathered, in as many reads as it takes,
// up to this size.
inline constexpr std::size_t kCallbackReadBuffer = 8192;
// Tries at a port free on both 127.0.0.1 and [::1].
inline constexpr int kListenerBindAttempts = 16;
// A launcher that has not exited by then is taken to run the browser in the foreground: the
// URL counts as handed over and the process is reaped in the background.
inline constexpr std::chrono::milliseconds kLauncherSettleTime = std::chrono::seconds(15);

// Fixed per flow: the name used in messages, and the host and path of the redirect URI.
struct OAuthCallbackConfig {
  std::string label;
  std::string host;
  std::string path;
};

const OAuthCallbackConfig& mcp_callback_config();        // "MCP", "localhost", "/oauth/mcp/callback"
const OAuthCallbackConfig& microsoft_callback_config();  // "Microsoft", "localhost", "/oauth/microsoft/callback"
const OAuthCallbackConfig& google_callback_config();     // "Google", "", "" (browser opener only)

// The flow's listener: one port bound on 127.0.0.1 and, where the machine has it, on [::1],
// so that no other program can take the callback on the other loopback address. Move-only;
// the sockets close with it.
class OAuthCallbackListener {
 public:
  OAuthCallbackListener() = default;
  OAuthCallbackListener(OAuthCallbackListener&& other) noexcept;
  OAuthCallbackListener& operator=(OAuthCallbackListener&& other) noexcept;
  OAuthCallbackListener(const OAuthCallbackListener&) = delete;
  OAuthCallbackListener& operator=(const OAuthCallbackListener&) = delete;
  ~OAuthCallbackListener();

  std::uint16_t port() const { return port_; }
  const std::string& redirect_uri() const { return redirect_uri_; }
  bool has_ipv6() const { return fd6_ >= 0; }
  bool is_open() const { return fd4_ >= 0; }
  void close();

 private:
  friend Result<OAuthCallbackListener> start_loopback_listener(const OAuthCallbackConfig&, std::uint16_t);
  friend struct ListenerAccess;
  int fd4_ = -1;
  int fd6_ = -1;
  std::uint16_t port_ = 0;
  std::string redirect_uri_;
};

// Binds the listener ("Failed to start {label} callback listener: {err}"). `first_port` is
// tried first when not 0 (tests); a port taken on [::1] is given up for a fresh one.
Result<OAuthCallbackListener> start_loopback_listener(const OAuthCallbackConfig& config, std::uint16_t first_port = 0);

// 96 base64url characters from 72 secure random bytes.
std::string generate_pkce_verifier();
// base64url (no padding) of SHA-256 over the verifier: 43 characters.
std::string pkce_s256_challenge(std::string_view verifier);

// The operating system's default URL handler; fails with the handler's description.
using SystemOpener = std::function<Result<void, std::string>(const std::string& url)>;

// Process-wide settings of the sign-in flows; tests shorten the limit and replace the opener.
struct SignInSettings {
  std::chrono::milliseconds callback_time_limit = kDefaultCallbackTimeLimit;
  SystemOpener system_opener;  // when set, replaces every caller's system opener
};
SignInSettings sign_in_settings();
void set_sign_in_settings(SignInSettings settings);

// Runs `program` (looked up on PATH, never through a shell) with `args`, output discarded;
// true on exit status 0, otherwise false with one text appended to `attempts`.
bool run_launcher(const std::string& program, const std::vector<std::string>& args, std::vector<std::string>& attempts);

// Opens an http(s) URL in the system browser through the chain of openers; any other scheme
// is refused before anything runs. `system_opener` is the first way tried (empty: the
// desktop's default handler through GIO).
Result<void> open_in_browser(std::string_view label, const std::string& url, const SystemOpener& system_opener = {});

// The PowerShell literal of a URL: single quotes around it, inner single quotes doubled.
std::string powershell_quote(std::string_view text);

struct OAuthCallbackParams {
  std::string code;
  std::string state;
};

// What the callback must carry besides the configured path.
struct CallbackExpectation {
  std::optional<std::string> state;  // the state of the URL that was opened, when it had one
  std::chrono::milliseconds time_limit = kDefaultCallbackTimeLimit;
};

// Waits for the one callback and answers it; requests to other paths, with another state or
// malformed are answered 404 and the wait goes on until the time limit. The listener is closed
// when it returns, whatever the outcome.
Result<OAuthCallbackParams> serve_oauth_callback(OAuthCallbackListener listener, const OAuthCallbackConfig& config,
                                                 const CallbackExpectation& expect);

// The "state" value of a URL's query, when there is one (last occurrence wins).
std::optional<std::string> query_state(std::string_view url);

// application/x-www-form-urlencoded pairs, in order.
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view query);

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
