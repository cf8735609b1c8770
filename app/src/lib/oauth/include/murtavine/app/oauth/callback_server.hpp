#pragma once
// Serves the one callback of a sign-in flow on its loopback listener.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "murtavine/app/oauth/configs.hpp"
#include "murtavine/app/oauth/loopback_listener.hpp"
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

}  // namespace murtavine::app::oauth
