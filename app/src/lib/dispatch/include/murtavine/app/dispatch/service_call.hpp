#pragma once
// The body of every plain service command: lock the service, make one request with the call's
// access token, answer its result. The client's request_value / request_discard make the request.
#include <type_traits>
#include <utility>

#include "murtavine/app/dispatch/command.hpp"
#include "murtavine/app/dispatch/run_blocking.hpp"
#include "murtavine/app/dispatch/service_access.hpp"
#include "murtavine/client/record.hpp"

namespace murtavine::app::dispatch {

template <class T>
Answer answer_of(const Result<T>& result) {
  RETURN_IF_ERROR(result);
  return Answer(write_value(result.value()));
}
inline Answer answer_of(const Result<void>& result) { return Answer(result); }

// Written by a writer of its own: a codec (anything with write(value)) or a Record.
template <class T, class Writer>
Answer answer_of(const Result<T>& result, const Writer& writer) {
  RETURN_IF_ERROR(result);
  if constexpr (requires { writer.write(result.value()); }) {
    return Answer(writer.write(result.value()));
  } else {
    return Answer(write_record(writer, result.value()));
  }
}

/// Locks the service and answers `request(client, accessToken)`; a poisoned lock sends nothing.
/// The lock is held until the request returns.
template <class F>
Answer with_service(const CommandContext& ctx, const Args& args, F&& request) {
  ASSIGN_OR_RETURN(auto service, lock_service(ctx));
  return answer_of(request(service.client(), args.text("accessToken")));
}
template <class F, class Writer>
Answer with_service(const CommandContext& ctx, const Args& args, F&& request, const Writer& writer) {
  ASSIGN_OR_RETURN(auto service, lock_service(ctx));
  return answer_of(request(service.client(), args.text("accessToken")), writer);
}

/// The asynchronous form: copies the client under the lock, then runs `job(client)` on the
/// blocking pool and answers its result (a Result, or an Answer of its own).
template <class Job>
void with_service_copy(const CommandContext& ctx, Responder reply, Job job) {
  auto client = copy_service_client(ctx);
  if (!client) {
    reply.answer(Answer(client.error()));
    return;
  }
  run_blocking(ctx, std::move(reply), [client = std::move(client).value(), job = std::move(job)]() -> Answer {
    if constexpr (std::is_same_v<decltype(job(client)), Answer>) {
      return job(client);
    } else {
      return answer_of(job(client));
    }
  });
}

}  // namespace murtavine::app::dispatch
