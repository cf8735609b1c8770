/*
 * Takes the service lock first and reads the poison mark only while holding it, so a waiting
 * thread sees a mark left by the previous holder.
 */
#include "murtavine/app/dispatch/app_state.hpp"

#include <string>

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

}  // namespace murtavine::app::dispatch
