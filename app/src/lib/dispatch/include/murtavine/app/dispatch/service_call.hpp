#pragma once
// The body of a plain synchronous service command: lock the service, make one request with the
// call's access token, answer its result.
#include "murtavine/app/dispatch/command.hpp"
#include "murtavine/client/record.hpp"

namespace murtavine::app {

template <class T>
Answer answer_of(const Result<T>& result) {
  if (!result) return Answer(result.error());
  return Answer(write_value(result.value()));
}
inline Answer answer_of(const Result<void>& result) { return Answer(result); }

/// Locks the service and answers `request(client, accessToken)`; a poisoned lock sends nothing.
template <class F>
Answer with_service(const CommandContext& ctx, const Args& args, F&& request) {
  auto service = lock_service(ctx);
  if (!service) return Answer(service.error());
  return answer_of(request(service.value().client(), args.text("accessToken")));
}

}  // namespace murtavine::app
