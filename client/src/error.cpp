#include "murtavine/client/error.hpp"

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
  return to_json(error).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {
// Debug-style quoting: the text in double quotes with quotes, backslashes and controls escaped.
std::string debug_quote(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u{";
          if (c >= 0x10) out += kHex[c >> 4];
          out += kHex[c & 0xF];
          out += '}';
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}
}  // namespace

std::string to_diagnostic(const MurtavineError& error) {
  std::string out =
      "MurtavineError { code: " + debug_quote(error.code) + ", message: " + debug_quote(error.message) + ", status: ";
  out += error.status ? "Some(" + std::to_string(*error.status) + ")" : std::string("None");
  out += " }";
  return out;
}

std::ostream& operator<<(std::ostream& out, const MurtavineError& error) { return out << to_diagnostic(error); }

}  // namespace murtavine
