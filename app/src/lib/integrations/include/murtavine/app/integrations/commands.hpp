#pragma once
// The integration, MCP and desktop sign-in commands: the module's rows of the command table.
#include <span>

#include "murtavine/app/dispatch/command.hpp"

namespace murtavine::app::integrations {
std::span<const dispatch::CommandSpec> commands();
}  // namespace murtavine::app::integrations
