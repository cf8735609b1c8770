/*
 * Makes MurtavineError values and turns them into text: JSON for a reader that parses it, and a
 * diagnostic form that the stream operator prints.
 */
#include "murtavine/client/error.hpp"

#include "murtavine/client/text.hpp"

namespace murtavine {

MurtavineError backend_error(std::string message) {
  return MurtavineError{std::string(error_code::kBackendError), std::move(message), std::nullopt};
}

MurtavineError invalid_path(std::string message) {
  return MurtavineError{std::string(error_code::kInvalidPath), std::move(message), std::nullopt};
}

nlohmann::ordered_json to_json(const MurtavineError& error) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["code"] = error.code;
  j["message"] = error.message;
  j["status"] = error.status ? nlohmann::ordered_json(*error.status) : nlohmann::ordered_json(nullptr);
  return j;
}

std::string to_json_text(const MurtavineError& error) {
  // Compact output on one line, with non-ASCII text left as it is. Bytes that are not valid UTF-8
  // are replaced, where the default would throw.
  return to_json(error).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string to_diagnostic(const MurtavineError& error) {
  std::string out = "MurtavineError { code: " + text::debug_quote(error.code) +
                    ", message: " + text::debug_quote(error.message) + ", status: ";
  // A status of 404 prints as Some(404), a missing one as None.
  out += error.status ? "Some(" + std::to_string(*error.status) + ")" : std::string("None");
  out += " }";
  return out;
}

std::ostream& operator<<(std::ostream& out, const MurtavineError& error) { return out << to_diagnostic(error); }

}  // namespace murtavine
