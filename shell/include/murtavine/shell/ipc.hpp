#pragma once
// What a page's call looks like on the native side, and how it is answered.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace murtavine::shell {

// Where an answer goes: ok=true resolves the page's promise with value, ok=false rejects it with
// value as it is. Called at most once; may be called from any thread (the shell's own sink posts
// to the main thread).
using ReplySink = std::function<void(bool ok, nlohmann::ordered_json value)>;

std::string unanswered_message(std::string_view command);  // a Reply dropped unanswered

// One-shot answer to a page's call, the one such type (the app's Responder adds its answer type).
// Move-only; may be answered from any thread by its one owner. Exactly one answer is delivered; a
// Reply destroyed unanswered rejects with a plain string so the page's promise never hangs.
class Reply {
 public:
  // The text a Reply dropped unanswered rejects with.
  using DroppedText = std::string (*)(std::string_view command);

  Reply() = default;  // a detached reply: answers go nowhere
  explicit Reply(ReplySink sink, std::string command = {}, DroppedText dropped = &unanswered_message);
  Reply(Reply&&) noexcept;
  Reply& operator=(Reply&&) noexcept;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();

  void resolve(nlohmann::ordered_json value);  // page promise resolves with value
  void reject(nlohmann::ordered_json error);   // page promise rejects with error as it is
  void answer(bool ok, nlohmann::ordered_json value);
  bool answered() const;
  const std::string& command() const { return command_; }

 protected:
  void set_dropped_text(DroppedText dropped) { dropped_ = dropped; }

 private:
  ReplySink sink_;
  std::string command_;
  DroppedText dropped_ = &unanswered_message;
  bool answered_ = false;
};

struct Invocation {
  std::string command;          // compared byte for byte
  nlohmann::ordered_json args;  // normally an object, keys in the page's order
  std::string window_label;     // "main"
  Reply reply;
};

// Installed once before the main window exists; called on the main thread for every call whose
// name is not a shell service ("shell:..." names are routed by the shell itself).
using InvokeHandler = std::function<void(Invocation&&)>;

// Prefix of the names the shell answers itself.
inline constexpr std::string_view kShellServicePrefix = "shell:";

// The shell's plain rejection texts.
std::string command_not_found_message(std::string_view command);  // "command {name} not found"
std::string not_allowed_message(std::string_view service);        // a refused shell service

}  // namespace murtavine::shell
