#pragma once
// The knowledge, folder, file-drop and pin commands of the command table.
#include <span>

#include "murtavine/app/dispatch/command.hpp"

namespace murtavine::app {
std::span<const CommandSpec> knowledge_commands();
}
