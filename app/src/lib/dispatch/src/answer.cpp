#include "murtavine/app/dispatch/answer.hpp"

namespace murtavine::app {

std::string dropped_answer_message(std::string_view command) {
  return "command " + std::string(command) + " ended without an answer";
}

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    if (sink_) sink_(false, nlohmann::ordered_json(dropped_answer_message(command_)));
    sink_ = std::move(other.sink_);
    command_ = std::move(other.command_);
    other.sink_ = nullptr;
  }
  return *this;
}

Responder::~Responder() {
  if (sink_) {
    auto sink = std::move(sink_);
    sink_ = nullptr;
    sink(false, nlohmann::ordered_json(dropped_answer_message(command_)));
  }
}

void Responder::answer(Answer answer) {
  if (!sink_) return;
  auto sink = std::move(sink_);
  sink_ = nullptr;
  const bool ok = answer.ok();
  sink(ok, std::move(answer).value());
}

}  // namespace murtavine::app
