#pragma once
// Waiting work of asynchronous commands, handed to the blocking pool.
#include <functional>
#include <string_view>

#include "murtavine/app/dispatch/answer.hpp"
#include "murtavine/app/dispatch/command.hpp"

namespace murtavine::app::dispatch {

inline constexpr std::string_view kRequestWorkerStopped = "Murtavine request worker stopped";

// Hands `job` to the blocking pool; its Answer goes to `reply`. A job that throws, or that the
// pool drops without running, answers `on_abort` (by default backend_error "Murtavine request
// worker stopped"). The calling task does not wait.
void run_blocking(const CommandContext& ctx, Responder reply, std::function<Answer()> job);
void run_blocking(const CommandContext& ctx, Responder reply, std::function<Answer()> job, Answer on_abort);

}  // namespace murtavine::app::dispatch
