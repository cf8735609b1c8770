#pragma once
// The shell's own services ("shell:..."), the same for every backend: the permission check, then
// one row of a table per service name.
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "murtavine/shell/app.hpp"
#include "murtavine/shell/context.hpp"
#include "murtavine/shell/ipc.hpp"

namespace murtavine::shell {

struct ShellCall {
  std::string window_label;  // the calling window
  std::string origin;        // the calling page's origin
  std::string name;          // "shell:window.setSize"
  nlohmann::ordered_json args;
};

// What a service row is given: the calling window, its scale factor and the call's arguments.
struct ShellServiceRequest {
  const AppHandle& app;
  const Context& context;
  Window& window;
  const ShellCall& call;
  double scale;
  Reply& reply;
};

struct ShellService {
  std::string_view name;
  void (*serve)(ShellServiceRequest& request);
};

// Every service, one row each.
std::span<const ShellService> shell_services();

// Checks the call against the context's permission set and answers it. Main thread.
void serve_shell_call(const AppHandle& app, const Context& context, const ShellCall& call, Reply reply);

}  // namespace murtavine::shell
