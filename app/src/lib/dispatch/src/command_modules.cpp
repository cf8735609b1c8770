// Every command module, listed by hand: a new module adds its line here and its library to
// murtavine_command_table (dispatch/CMakeLists.txt).
#include "murtavine/app/dispatch/command_modules.hpp"

#include <span>

#include "murtavine/app/admin/commands.hpp"
#include "murtavine/app/chat/commands.hpp"
#include "murtavine/app/integrations/commands.hpp"
#include "murtavine/app/knowledge/commands.hpp"
#include "murtavine/app/printing/commands.hpp"
#include "murtavine/app/session/commands.hpp"
#include "murtavine/app/transcription/commands.hpp"

namespace murtavine::app::dispatch {

std::span<const std::span<const CommandSpec>> command_modules() {
  static const std::span<const CommandSpec> modules[] = {
      admin::commands(),    chat::commands(),    integrations::commands(),  knowledge::commands(),
      printing::commands(), session::commands(), transcription::commands(),
  };
  return modules;
}

}  // namespace murtavine::app::dispatch
