#pragma once
// The list of command modules that the command table joins.
#include <span>

#include "murtavine/app/dispatch/command.hpp"

namespace murtavine::app::dispatch {

// The modules' lists, in the hand-written src/command_modules.cpp (target murtavine_command_table).
std::span<const std::span<const CommandSpec>> command_modules();

}  // namespace murtavine::app::dispatch
