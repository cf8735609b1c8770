/*
 * Looks up the AppState for a command's context and hands it to the overload that takes the state;
 * when there is none, the caller gets a backend_error instead.
 */
#include "murtavine/app/dispatch/service_access.hpp"

#include <string>

namespace murtavine::app::dispatch {

Result<ServiceGuard> lock_service(const CommandContext& ctx) {
  auto state = ctx.state<AppState>();
  if (!state) return backend_error(std::string(kServiceStateUnavailable));
  return lock_service(*state);
}

Result<ServiceClient> copy_service_client(const CommandContext& ctx) {
  auto state = ctx.state<AppState>();
  if (!state) return backend_error(std::string(kServiceStateUnavailable));
  return copy_service_client(*state);
}

}  // namespace murtavine::app::dispatch
