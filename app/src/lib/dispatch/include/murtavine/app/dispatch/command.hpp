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
// the runtime, own the Responder, and hand their waiting work to run_blocking (below).
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "murtavine/app/dispatch/answer.hpp"
#include "murtavine/app/dispatch/app_state.hpp"
#include "murtavine/client/error.hpp"
#include "murtavine/client/record.hpp"
#include "murtavine/shell/app.hpp"

namespace murtavine::app::dispatch {

// ---- argument declarations -------------------------------------------------------------------

enum class ArgType : std::uint8_t {
  text,         // a JSON string
  boolean,      // true or false
  u32,          // integer 0 ... 4294967295, no fraction or exponent
  i64,          // signed 64-bit integer, no fraction or exponent
  text_list,    // array of strings
  json_value,   // any JSON value but null, passed on unchanged
  record,       // a named record, read by its reader
  record_list,  // array of a named record
};

// A record reader for one argument: reads the JSON value (the whole array for record_list) or
// gives the reader's text, which follows "invalid args `{key}` for command `{name}`: ".
using Decoded = base::Result<std::any, std::string>;
using RecordDecoder = Decoded (*)(const nlohmann::json& value);

struct ArgSpec {
  std::string_view key;  // camelCase key in the argument object
  ArgType type;
  bool optional = false;           // missing or null: not given
  RecordDecoder decode = nullptr;  // record and record_list only
};

namespace arg {
constexpr ArgSpec text(std::string_view key) { return {key, ArgType::text, false, nullptr}; }
constexpr ArgSpec opt_text(std::string_view key) { return {key, ArgType::text, true, nullptr}; }
constexpr ArgSpec boolean(std::string_view key) { return {key, ArgType::boolean, false, nullptr}; }
constexpr ArgSpec opt_boolean(std::string_view key) { return {key, ArgType::boolean, true, nullptr}; }
constexpr ArgSpec u32(std::string_view key) { return {key, ArgType::u32, false, nullptr}; }
constexpr ArgSpec opt_u32(std::string_view key) { return {key, ArgType::u32, true, nullptr}; }
constexpr ArgSpec i64(std::string_view key) { return {key, ArgType::i64, false, nullptr}; }
constexpr ArgSpec opt_i64(std::string_view key) { return {key, ArgType::i64, true, nullptr}; }
constexpr ArgSpec text_list(std::string_view key) { return {key, ArgType::text_list, false, nullptr}; }
constexpr ArgSpec opt_text_list(std::string_view key) { return {key, ArgType::text_list, true, nullptr}; }
constexpr ArgSpec json_value(std::string_view key) { return {key, ArgType::json_value, false, nullptr}; }
constexpr ArgSpec opt_json_value(std::string_view key) { return {key, ArgType::json_value, true, nullptr}; }
// Records read by the client's record reader (murtavine_record(const T*) must be declared):
//   arg::record_of<ChatPartialRecoveryRequest>("payload"), arg::list_of<ChatAttachmentRef>("attachments")
// or with a decoder of your own (e.g. ChatAttachmentRef's "kind" tag) via arg::record(key, fn).
constexpr ArgSpec record(std::string_view key, RecordDecoder d) { return {key, ArgType::record, false, d}; }
constexpr ArgSpec opt_record(std::string_view key, RecordDecoder d) { return {key, ArgType::record, true, d}; }
constexpr ArgSpec record_list(std::string_view key, RecordDecoder d) { return {key, ArgType::record_list, false, d}; }
constexpr ArgSpec opt_record_list(std::string_view key, RecordDecoder d) {
  return {key, ArgType::record_list, true, d};
}
}  // namespace arg

// Reads any type the client's reader knows (a record, std::vector<record> ...).
template <class T>
Decoded decode_with_reader(const nlohmann::json& value) {
  auto r = read_value<T>(value);
  if (!r) return base::Failure{std::move(r).error().message};
  return std::any(std::move(r).value());
}

namespace arg {
template <class T>
constexpr ArgSpec record_of(std::string_view key) {
  return {key, ArgType::record, false, &decode_with_reader<T>};
}
template <class T>
constexpr ArgSpec opt_record_of(std::string_view key) {
  return {key, ArgType::record, true, &decode_with_reader<T>};
}
// Args::record<std::vector<T>>(key) gives the list.
template <class T>
constexpr ArgSpec list_of(std::string_view key) {
  return {key, ArgType::record_list, false, &decode_with_reader<std::vector<T>>};
}
template <class T>
constexpr ArgSpec opt_list_of(std::string_view key) {
  return {key, ArgType::record_list, true, &decode_with_reader<std::vector<T>>};
}
}  // namespace arg

// ---- decoded arguments -----------------------------------------------------------------------

// The decoded values of one call, looked up by the declared key. Asking for a key that the row
// does not declare, or with another type than declared, is a programming error (it throws).
class Args {
 public:
  const std::string& text(std::string_view key) const { return get<std::string>(key); }
  std::optional<std::string> opt_text(std::string_view key) const { return opt<std::string>(key); }
  bool boolean(std::string_view key) const { return get<bool>(key); }
  std::optional<bool> opt_boolean(std::string_view key) const { return opt<bool>(key); }
  std::uint32_t u32(std::string_view key) const { return get<std::uint32_t>(key); }
  std::optional<std::uint32_t> opt_u32(std::string_view key) const { return opt<std::uint32_t>(key); }
  std::int64_t i64(std::string_view key) const { return get<std::int64_t>(key); }
  std::optional<std::int64_t> opt_i64(std::string_view key) const { return opt<std::int64_t>(key); }
  const std::vector<std::string>& text_list(std::string_view key) const { return get<std::vector<std::string>>(key); }
  std::optional<std::vector<std::string>> opt_text_list(std::string_view key) const {
    return opt<std::vector<std::string>>(key);
  }
  // As the page sent it: keys in the page's order.
  const nlohmann::ordered_json& json_value(std::string_view key) const { return get<nlohmann::ordered_json>(key); }
  std::optional<nlohmann::ordered_json> opt_json_value(std::string_view key) const {
    return opt<nlohmann::ordered_json>(key);
  }
  // Records as their decoder made them (record_list: std::vector<T>).
  template <class T>
  const T& record(std::string_view key) const {
    return get<T>(key);
  }
  template <class T>
  std::optional<T> opt_record(std::string_view key) const {
    return opt<T>(key);
  }
  bool given(std::string_view key) const { return slot(key).has_value(); }

  // Used by the decoder.
  void set(std::string_view key, std::any value) { slots_.emplace_back(key, std::move(value)); }

  template <class T>
  const T& get(std::string_view key) const {
    return std::any_cast<const T&>(slot(key));
  }
  template <class T>
  std::optional<T> opt(std::string_view key) const {
    const std::any& s = slot(key);
    if (!s.has_value()) return std::nullopt;
    return std::any_cast<const T&>(s);
  }

 private:
  const std::any& slot(std::string_view key) const;
  std::vector<std::pair<std::string_view, std::any>> slots_;
};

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

// lock_service on the context's managed AppState (a missing AppState fails like a poisoned one).
// Call it only after every argument decoded: the dispatcher has decoded them before any handler
// body runs.
Result<ServiceGuard> lock_service(const CommandContext& ctx);
// A copy of the client taken under the lock, the lock released at once (asynchronous commands).
Result<ServiceClient> copy_service_client(const CommandContext& ctx);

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

// ---- async helpers ---------------------------------------------------------------------------

inline constexpr std::string_view kRequestWorkerStopped = "Murtavine request worker stopped";

// Hands `job` to the blocking pool; its Answer goes to `reply`. A job that throws, or that the
// pool drops without running, answers `on_abort` (by default backend_error "Murtavine request
// worker stopped"). The calling task does not wait.
void run_blocking(const CommandContext& ctx, Responder reply, std::function<Answer()> job);
void run_blocking(const CommandContext& ctx, Responder reply, std::function<Answer()> job, Answer on_abort);

}  // namespace murtavine::app::dispatch
