#pragma once
// How a subsystem declares its commands. One row per command:
//
//   // chat/src/commands.cpp
//   namespace murtavine::app::chat {
//   namespace {
//   using dispatch::Answer; ...   // the dispatcher's names, declared per file
//   constexpr ArgSpec kProjectCreateArgs[] = {arg::text("accessToken"), arg::text("name")};
//   Answer project_create(const CommandContext& ctx, const Args& args) {   // arguments are decoded already
//     return with_service(ctx, args, [&](const ServiceClient& c, const std::string& token) {
//       return create_chat_project(c, token, args.text("name"));   // Result<record>
//     });                                                            // (service_call.hpp)
//   }
//   constexpr CommandSpec kChatCommands[] = {
//       sync_command("murtavine_chat_project_create", kProjectCreateArgs, project_create),
//   };
//   }  // namespace
//   std::span<const CommandSpec> commands() { return kChatCommands; }   // chat/commands.hpp
//   }
//
// and one line for the module in dispatch/src/command_modules.cpp.
//
// Sync handlers run on the main thread and return their Answer. Async handlers run as a task on
// the runtime, own the Responder, and hand their waiting work to run_blocking (run_blocking.hpp).
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "murtavine/app/dispatch/answer.hpp"
#include "murtavine/app/dispatch/args.hpp"
#include "murtavine/shell/app.hpp"

namespace murtavine::app::dispatch {

// ---- context ---------------------------------------------------------------------------------

// The context a handler takes from the application, never from the JSON arguments: the shell's
// application handle, through which the managed AppState, TranscriptionState, windows, paths,
// the runtime and events are reached. Tests use a shell::HeadlessApp with a runtime of their own.
class CommandContext {
 public:
  CommandContext(shell::AppHandle app, std::string command) : app_(std::move(app)), command_(std::move(command)) {}

  const shell::AppHandle& app() const { return app_; }
  // Managed state by type (AppState, TranscriptionState ...); null when not managed.
  template <class T>
  std::shared_ptr<T> state() const {
    return app_.template state<T>();
  }
  const std::string& command() const { return command_; }

 private:
  shell::AppHandle app_;
  std::string command_;
};

// ---- rows ------------------------------------------------------------------------------------

using SyncHandler = Answer (*)(const CommandContext& ctx, const Args& args);
// Runs on a runtime worker; owns `reply` and answers it exactly once, now or later.
using AsyncHandler = void (*)(CommandContext ctx, Args args, Responder reply);

enum class Runs : std::uint8_t { sync, async };

struct CommandSpec {
  std::string_view name;  // unique; compared byte for byte
  Runs runs;
  std::span<const ArgSpec> args;  // declaration order = decoding order
  SyncHandler sync = nullptr;
  AsyncHandler async = nullptr;
};

constexpr CommandSpec sync_command(std::string_view name, std::span<const ArgSpec> args, SyncHandler h) {
  return {name, Runs::sync, args, h, nullptr};
}
constexpr CommandSpec async_command(std::string_view name, std::span<const ArgSpec> args, AsyncHandler h) {
  return {name, Runs::async, args, nullptr, h};
}
inline constexpr std::span<const ArgSpec> kNoArgs{};

}  // namespace murtavine::app::dispatch
