/*
 * Makes sure each command gets at most one answer through its sink, and that a Reply destroyed or
 * overwritten while unanswered still sends a failure with the dropped text. Moving passes this
 * duty on to the new object.
 */
#include "murtavine/shell/ipc.hpp"

namespace murtavine::shell {

Reply::Reply(ReplySink sink, std::string command, DroppedText dropped)
    : sink_(std::move(sink)), command_(std::move(command)), dropped_(dropped) {}

Reply::Reply(Reply&& other) noexcept
    : sink_(std::move(other.sink_)),
      command_(std::move(other.command_)),
      dropped_(other.dropped_),
      answered_(other.answered_) {
  other.sink_ = nullptr;
  // Marks the moved-from object as done, or its destructor would send a second answer.
  other.answered_ = true;
}

Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    // The command held so far is about to be overwritten, so it is answered first.
    if (!answered_) answer(false, dropped_(command_));
    sink_ = std::move(other.sink_);
    command_ = std::move(other.command_);
    dropped_ = other.dropped_;
    answered_ = other.answered_;
    other.sink_ = nullptr;
    other.answered_ = true;
  }
  return *this;
}

Reply::~Reply() {
  if (!answered_) answer(false, dropped_(command_));
}

void Reply::resolve(nlohmann::ordered_json value) { answer(true, std::move(value)); }
void Reply::reject(nlohmann::ordered_json error) { answer(false, std::move(error)); }
bool Reply::answered() const { return answered_; }

void Reply::answer(bool ok, nlohmann::ordered_json value) {
  if (answered_) return;  // exactly one answer
  // The flag is set and the sink moved out before the call, so a sink that re-enters this reply
  // finds it answered.
  answered_ = true;
  auto sink = std::move(sink_);
  sink_ = nullptr;
  if (sink) {
    try {
      sink(ok, std::move(value));
    } catch (...) {
      // A sink must not throw across the reply; the page is answered or its view is gone.
    }
  }
}

std::string command_not_found_message(std::string_view command) {
  return "command " + std::string(command) + " not found";
}
std::string unanswered_message(std::string_view command) {
  return "command " + std::string(command) + " was dropped without an answer";
}
std::string not_allowed_message(std::string_view service) { return std::string(service) + " not allowed"; }

}  // namespace murtavine::shell
