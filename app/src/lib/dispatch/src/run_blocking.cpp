/*
 * Runs a job through the runtime's spawn_blocking and answers the Responder with its result, or
 * with on_abort when the job throws or is destroyed without running.
 */
#include "murtavine/app/dispatch/run_blocking.hpp"

#include <memory>
#include <string>

namespace murtavine::app::dispatch {

void run_blocking(const CommandContext& ctx, Responder reply, std::function<Answer()> job) {
  run_blocking(ctx, std::move(reply), std::move(job), backend_error(std::string(kRequestWorkerStopped)));
}

void run_blocking(const CommandContext& ctx, Responder reply, std::function<Answer()> job, Answer on_abort) {
  struct Pending {
    Pending(Responder r, Answer a) : reply(std::move(r)), on_abort(std::move(a)) {}
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    Responder reply;
    Answer on_abort;
    // Runs when the last copy of the closure goes, so a job the runtime discards still gives the
    // caller an answer.
    ~Pending() {
      if (!reply.answered()) reply.answer(std::move(on_abort));
    }
  };
  // Shared because std::function needs a copyable closure, while Pending must stay a single
  // object.
  auto pending = std::make_shared<Pending>(std::move(reply), std::move(on_abort));
  ctx.app().runtime().spawn_blocking([pending, job = std::move(job)]() {
    try {
      pending->reply.answer(job());
    } catch (...) {
      pending->reply.answer(pending->on_abort);
    }
  });
}

}  // namespace murtavine::app::dispatch
