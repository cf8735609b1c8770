// Every command module, listed by hand: a new module adds its line here and its library to
// murtavine_command_table (dispatch/CMakeLists.txt).
#include <span>

#include "murtavine/app/dispatch/dispatcher.hpp"

namespace murtavine::app {

std::span<const CommandSpec> admin_commands();
std::span<const CommandSpec> chat_commands();
std::span<const CommandSpec> integrations_commands();
std::span<const CommandSpec> knowledge_commands();
std::span<const CommandSpec> printing_commands();
std::span<const CommandSpec> session_commands();
std::span<const CommandSpec> transcription_commands();

std::span<const std::span<const CommandSpec>> command_modules() {
  static const std::span<const CommandSpec> modules[] = {
      admin_commands(),    chat_commands(),    integrations_commands(),  knowledge_commands(),
      printing_commands(), session_commands(), transcription_commands(),
  };
  return modules;
}

}  // namespace murtavine::app
