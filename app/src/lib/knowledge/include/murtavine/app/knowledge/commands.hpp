#pragma once
// The knowledge, folder, file-drop and pin commands: the module's rows of the command table.
#include <span>

#include "murtavine/app/dispatch/command.hpp"

namespace murtavine::app::knowledge {
std::span<const dispatch::CommandSpec> commands();
}  // namespace murtavine::app::knowledge
