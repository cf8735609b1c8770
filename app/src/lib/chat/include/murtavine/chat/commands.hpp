#pragma once
// The chat module's rows of the command table.
#include <span>

#include "murtavine/app/dispatch/command.hpp"

namespace murtavine::app {
std::span<const CommandSpec> chat_commands();
}  // namespace murtavine::app
