#pragma once
// What a command hands back to the page, and the one-shot channel that carries it.
#include <functional>
#include <string_view>
#include <string>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "murtavine/client/error.hpp"
#include "murtavine/client/result.hpp"
#include "murtavine/shell/ipc.hpp"

namespace murtavine::app::dispatch {

// A command's outcome: success with a JSON value, or failure with a JSON value that the page's
// promise rejects with as it is (a MurtavineError object, or a plain string). Values are kept as
// ordered JSON so records keep their declaration order.
class Answer {
 public:
  Answer(nlohmann::ordered_json value) : ok_(true), value_(std::move(value)) {}  // NOLINT: implicit
  Answer(const nlohmann::json& value) : ok_(true), value_(value) {}              // NOLINT: implicit
  Answer(std::nullptr_t) : ok_(true), value_(nullptr) {}                         // NOLINT: implicit
  Answer(bool value) : ok_(true), value_(value) {}                               // NOLINT: implicit
  Answer(std::string value) : ok_(true), value_(std::move(value)) {}             // NOLINT: implicit
  Answer(const char* value) : ok_(true), value_(value) {}                        // NOLINT: implicit
  Answer(const MurtavineError& error) : ok_(false), value_(to_json(error)) {}    // NOLINT: implicit
  // What RETURN_IF_ERROR / ASSIGN_OR_RETURN hand back from a handler.
  Answer(const base::Failure<MurtavineError>& failure) : Answer(failure.error) {}  // NOLINT: implicit
  // Any Result<T> whose T converts to JSON (ordered_json from write_record, json, bool, text ...).
  template <class T>
  Answer(Result<T> result)  // NOLINT: implicit
      : ok_(result.ok()),
        value_(result.ok() ? nlohmann::ordered_json(std::move(result).value()) : to_json(result.error())) {}
  Answer(const Result<void>& result)  // NOLINT: implicit
      : ok_(result.ok()), value_(result.ok() ? nlohmann::ordered_json(nullptr) : to_json(result.error())) {}

  // Failure answered with a JSON value as it is.
  static Answer failure(nlohmann::ordered_json value) {
    Answer a{std::move(value)};
    a.ok_ = false;
    return a;
  }
  // Failure answered as a plain JSON string (printing, saving a text file, argument refusals).
  static Answer failure_text(std::string message) { return failure(nlohmann::ordered_json(std::move(message))); }

  bool ok() const { return ok_; }
  const nlohmann::ordered_json& value() const& { return value_; }
  nlohmann::ordered_json&& value() && { return std::move(value_); }

 private:
  bool ok_;
  nlohmann::ordered_json value_;
};

// Text of a Responder dropped unanswered.
std::string dropped_answer_message(std::string_view command);

// The one-shot reply of one command call: the shell's Reply, answered with an Answer. Dropped
// unanswered, it rejects with dropped_answer_message.
class Responder : public shell::Reply {
 public:
  using Sink = shell::ReplySink;
  Responder() = default;
  Responder(Sink sink, std::string command) : Reply(std::move(sink), std::move(command), &dropped_answer_message) {}
  // Takes over the page's reply of an invocation.
  explicit Responder(shell::Reply&& reply) : Reply(std::move(reply)) { set_dropped_text(&dropped_answer_message); }

  void answer(Answer answer) {
    const bool ok = answer.ok();
    Reply::answer(ok, std::move(answer).value());
  }
};

}  // namespace murtavine::app::dispatch
