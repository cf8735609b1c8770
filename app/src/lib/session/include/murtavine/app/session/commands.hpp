#pragma once
// The 15 commands of start-up, session and window: the module's rows of the command table.
#include <span>

#include "murtavine/app/dispatch/command.hpp"

namespace murtavine::app::session {
std::span<const dispatch::CommandSpec> commands();
}  // namespace murtavine::app::session
