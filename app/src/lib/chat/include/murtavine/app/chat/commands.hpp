#pragma once
// The chat commands (projects, conversations, attachments, recovery, agent runs): the module's rows of the command
// table.
#include <span>

#include "murtavine/app/dispatch/command.hpp"

namespace murtavine::app::chat {
std::span<const dispatch::CommandSpec> commands();
}  // namespace murtavine::app::chat
