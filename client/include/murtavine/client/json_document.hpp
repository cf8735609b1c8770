#pragma once
// A parsed JSON value that remembers which object keys were given twice in the text.

#include <map>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "murtavine/client/result.hpp"

namespace murtavine {

/// Parsed JSON plus the keys repeated in each object; move-only (keys index the objects).
class JsonDocument {
 public:
  JsonDocument() = default;
  JsonDocument(JsonDocument&&) = default;
  JsonDocument& operator=(JsonDocument&&) = default;
  JsonDocument(const JsonDocument&) = delete;
  JsonDocument& operator=(const JsonDocument&) = delete;

  /// Wraps a value that came without text (no duplicates known).
  explicit JsonDocument(nlohmann::json value) : value_(std::move(value)) {}

  const nlohmann::json& value() const noexcept { return value_; }
  nlohmann::json take() && {
    duplicates_.clear();
    return std::move(value_);
  }
  /// True when the text gave `key` more than once in the object `object`.
  bool is_duplicated(const nlohmann::json& object, std::string_view key) const;

 private:
  friend struct JsonDocumentBuilder;
  nlohmann::json value_;
  std::map<const nlohmann::json::object_t*, std::set<std::string, std::less<>>> duplicates_;
};

/// Parser failure text (the parser's own description).
struct JsonParseError {
  std::string message;
};

/// Parses exactly one JSON value with only JSON white space around it (no BOM, no comments);
/// a repeated key keeps its last value and is remembered.
Result<JsonDocument, JsonParseError> parse_json_document(std::string_view text);

}  // namespace murtavine
