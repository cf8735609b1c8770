#include "murtavine/app/dispatch/app_state.hpp"

#include <string>

#include "murtavine/app/dispatch/command.hpp"

namespace murtavine::app::dispatch {

Result<ServiceGuard> lock_service(AppState& state) {
  std::unique_lock lock(state.mutex_);
  if (state.poisoned()) {
    lock.unlock();
    return backend_error(std::string(kServiceStateUnavailable));
  }
  return ServiceGuard(state, std::move(lock));
}

Result<ServiceClient> copy_service_client(AppState& state) {
  ASSIGN_OR_RETURN(auto guard, lock_service(state));
  return ServiceClient(guard.client());
}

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
