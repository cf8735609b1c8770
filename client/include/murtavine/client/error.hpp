#pragma once
// The one error record of the service commands, and its constructors.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "murtavine/client/result.hpp"

namespace murtavine {

/// Service error codes.
namespace error_code {
inline constexpr std::string_view kInvalidPath = "invalid_path";
inline constexpr std::string_view kValidationFailed = "validation_failed";
inline constexpr std::string_view kUnauthorized = "unauthorized";
inline constexpr std::string_view kNotFound = "not_found";
inline constexpr std::string_view kStaleRevision = "stale_revision";
inline constexpr std::string_view kBackendError = "backend_error";
}  // namespace error_code

/// Error record: code, user-facing message, and the HTTP status of an error answer.
struct MurtavineError {
  std::string code;
  std::string message;
  std::optional<std::uint16_t> status;

  friend bool operator==(const MurtavineError&, const MurtavineError&) = default;
};

/// MurtavineError with code "backend_error", the message and no status.
MurtavineError backend_error(std::string message);
/// MurtavineError with code "invalid_path", the message and no status.
MurtavineError invalid_path(std::string message);

/// {"code","message","status"} in that order, status null when absent.
nlohmann::ordered_json to_json(const MurtavineError& error);
/// Compact JSON text of to_json.
std::string to_json_text(const MurtavineError& error);
/// MurtavineError { code: "...", message: "...", status: None } (or Some(404)).
std::string to_diagnostic(const MurtavineError& error);
/// Writes the diagnostic form.
std::ostream& operator<<(std::ostream& out, const MurtavineError& error);

}  // namespace murtavine
