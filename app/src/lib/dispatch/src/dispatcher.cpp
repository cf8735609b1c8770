#include "murtavine/app/dispatch/dispatcher.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include "murtavine/app/dispatch/command_modules.hpp"
#include "murtavine/app/dispatch/decode_args.hpp"

namespace murtavine::app::dispatch {
namespace {

// Said when a handler throws; the state it held the lock of is poisoned by then.
constexpr std::string_view kHandlerFailed = "Murtavine command failed unexpectedly";

std::vector<CommandSpec> build_table() {
  std::vector<CommandSpec> table;
  for (auto module : command_modules()) table.insert(table.end(), module.begin(), module.end());
  std::sort(table.begin(), table.end(), [](const CommandSpec& a, const CommandSpec& b) { return a.name < b.name; });
  for (std::size_t i = 1; i < table.size(); ++i) {
    if (table[i].name == table[i - 1].name) {
      // Two modules claim one name: a build fault that no call may paper over.
      std::fprintf(stderr, "[dispatch] command %.*s is declared twice\n", static_cast<int>(table[i].name.size()),
                   table[i].name.data());
      std::abort();
    }
  }
  return table;
}

void report_handler_fault(std::string_view command) {
  // The command name only: arguments may hold tokens.
  std::fprintf(stderr, "[dispatch] command %.*s failed unexpectedly\n", static_cast<int>(command.size()),
               command.data());
}

void run_sync(const shell::AppHandle& app, const CommandSpec& spec, Call& call) {
  auto decoded = decode_args(spec, call.args);
  if (!decoded) {
    call.reply.answer(Answer::failure_text(std::move(decoded).error()));
    return;
  }
  CommandContext ctx(app, call.command);
  try {
    call.reply.answer(spec.sync(ctx, decoded.value()));
  } catch (...) {
    report_handler_fault(spec.name);
    call.reply.answer(backend_error(std::string(kHandlerFailed)));
  }
}

void run_async(const shell::AppHandle& app, const CommandSpec& spec, Call& call) {
  // std::function needs a copyable callable; the shared Responder answers "dropped" if the
  // runtime discards the task without running it.
  auto reply = std::make_shared<Responder>(std::move(call.reply));
  auto args = std::make_shared<nlohmann::ordered_json>(std::move(call.args));
  app.runtime().spawn([app, spec = &spec, command = call.command, reply, args]() {
    auto decoded = decode_args(*spec, *args);
    if (!decoded) {
      reply->answer(Answer::failure_text(std::move(decoded).error()));
      return;
    }
    try {
      spec->async(CommandContext(app, command), std::move(decoded).value(), std::move(*reply));
    } catch (...) {
      report_handler_fault(spec->name);
      reply->answer(backend_error(std::string(kHandlerFailed)));
    }
  });
}

}  // namespace

std::span<const CommandSpec> command_table() {
  static const std::vector<CommandSpec> table = build_table();
  return table;
}

const CommandSpec* find_command(std::string_view name) {
  auto table = command_table();
  auto it = std::lower_bound(table.begin(), table.end(), name,
                             [](const CommandSpec& spec, std::string_view n) { return spec.name < n; });
  if (it == table.end() || it->name != name) return nullptr;
  return &*it;
}

bool dispatch(const shell::AppHandle& app, Call& call) {
  const CommandSpec* spec = find_command(call.command);
  if (spec == nullptr) return false;
  if (spec->runs == Runs::sync) {
    run_sync(app, *spec, call);
  } else {
    run_async(app, *spec, call);
  }
  return true;
}

void invoke_handler(const shell::AppHandle& app, shell::Invocation&& invocation) {
  // Answers pass on as they are: records reach the page in their declared key order.
  Call call{std::move(invocation.command), std::move(invocation.args), Responder(std::move(invocation.reply))};
  if (!dispatch(app, call)) call.reply.reject(shell::command_not_found_message(call.command));
}

}  // namespace murtavine::app::dispatch
