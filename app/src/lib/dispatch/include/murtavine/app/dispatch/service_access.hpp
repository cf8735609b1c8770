#pragma once
// A handler's access to the managed service state.
#include "murtavine/app/dispatch/app_state.hpp"
#include "murtavine/app/dispatch/command.hpp"
#include "murtavine/client/error.hpp"
#include "murtavine/client/service_client.hpp"

namespace murtavine::app::dispatch {

// lock_service on the context's managed AppState (a missing AppState fails like a poisoned one).
// Call it only after every argument decoded: the dispatcher has decoded them before any handler
// body runs.
Result<ServiceGuard> lock_service(const CommandContext& ctx);
// A copy of the client taken under the lock, the lock released at once (asynchronous commands).
Result<ServiceClient> copy_service_client(const CommandContext& ctx);

}  // namespace murtavine::app::dispatch
