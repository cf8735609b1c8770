#pragma once
// The printing commands (saving a text file, printing a document): the module's rows of the command table.
#include <span>

#include "murtavine/app/dispatch/command.hpp"

namespace murtavine::app::printing {
std::span<const dispatch::CommandSpec> commands();
}  // namespace murtavine::app::printing
