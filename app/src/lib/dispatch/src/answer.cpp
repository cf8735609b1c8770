/*
 * Builds the text that names the command whose reply was dropped unanswered.
 */
#include "murtavine/app/dispatch/answer.hpp"

namespace murtavine::app::dispatch {

std::string dropped_answer_message(std::string_view command) {
  return "command " + std::string(command) + " ended without an answer";
}

}  // namespace murtavine::app::dispatch
