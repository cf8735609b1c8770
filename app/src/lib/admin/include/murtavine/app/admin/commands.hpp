#pragma once
// The administration commands: the module's rows of the command table.
#include <span>

#include "murtavine/app/dispatch/command.hpp"

namespace murtavine::app::admin {
std::span<const dispatch::CommandSpec> commands();
}  // namespace murtavine::app::admin
