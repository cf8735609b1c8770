#pragma once
// What a command hands back to the page, and the one-shot channel that carries it.
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "murtavine/client/error.hpp"
#include "murtavine/client/result.hpp"

namespace murtavine::app {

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

// One-shot answer channel of one call. Move-only; may be answered from any thread (by its one
// owner). Exactly one answer leaves it: later ones are dropped, and a Responder destroyed
// unanswered rejects with a plain text naming the command, so the page's promise never hangs.
class Responder {
 public:
  using Sink = std::function<void(bool ok, nlohmann::ordered_json value)>;
  Responder() = default;
  Responder(Sink sink, std::string command) : sink_(std::move(sink)), command_(std::move(command)) {}
  Responder(Responder&& other) noexcept { *this = std::move(other); }
  Responder& operator=(Responder&& other) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  void answer(Answer answer);
  void resolve(nlohmann::ordered_json value) { answer(Answer(std::move(value))); }
  void reject(nlohmann::ordered_json error) { answer(Answer::failure(std::move(error))); }
  bool answered() const { return !sink_; }
  const std::string& command() const { return command_; }

 private:
  Sink sink_;
  std::string command_;
};

// Text of a Responder dropped unanswered.
std::string dropped_answer_message(std::string_view command);

}  // namespace murtavine::app
