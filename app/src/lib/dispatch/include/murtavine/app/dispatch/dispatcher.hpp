#pragma once
// The one door from the page to native code: name lookup, argument decoding, sync and async runs.
// They live in murtavine_command_table: they need every module's rows.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "murtavine/app/dispatch/command.hpp"
#include "murtavine/shell/app.hpp"
#include "murtavine/shell/ipc.hpp"

namespace murtavine::app::dispatch {

// Every module's rows, joined; each name once. Built on first use.
std::span<const CommandSpec> command_table();
// Row by exact, byte-for-byte name; null when unknown.
const CommandSpec* find_command(std::string_view name);

// One call: name, arguments and the answer channel.
struct Call {
  std::string command;
  nlohmann::ordered_json args;  // as the page sent it
  Responder reply;
};

// Matches the name; unknown: returns false and leaves call.reply unanswered (the caller rejects
// with the shell's not-found text). Known: sync rows are decoded, run and answered before it
// returns; async rows are handed to a task on the application's runtime. Returns true.
bool dispatch(const shell::AppHandle& app, Call& call);

// The shell's InvokeHandler: dispatches on the application's managed AppState and runtime and
// rejects an unknown name with the shell's not-found text.
void invoke_handler(const shell::AppHandle& app, shell::Invocation&& call);

}  // namespace murtavine::app::dispatch
