/*
 * Parses JSON text into a value and also remembers which keys came more than once in an object,
 * which the value alone cannot show because the last one wins. The nlohmann SAX parser drives
 * JsonDocumentBuilder: stack holds the open containers, slot the place for the next object member,
 * and put stores each value. Duplicates are filed under the address of the object's storage, and
 * is_duplicated looks them up the same way.
 */
#include "murtavine/client/json_document.hpp"

#include <vector>

#include "murtavine/json_limits.hpp"

namespace murtavine {

// The object must be the one inside this document: a copy has another address, so the answer for
// it is false.
bool JsonDocument::is_duplicated(const nlohmann::json& object, std::string_view key) const {
  if (!object.is_object() || duplicates_.empty()) return false;
  const auto it = duplicates_.find(&object.get_ref<const nlohmann::json::object_t&>());
  return it != duplicates_.end() && it->second.find(key) != it->second.end();
}

// Builds the value like nlohmann's own DOM parser, and notes keys met twice in one object.
struct JsonDocumentBuilder {
  using json = nlohmann::json;

  JsonDocument doc;
  std::vector<json*> stack;
  json* slot = nullptr;
  std::string error;

  // Entries of objects that are about to be overwritten must go: their addresses may be reused.
  void forget(const json& value) {
    if (value.is_object()) {
      doc.duplicates_.erase(&value.get_ref<const json::object_t&>());
      for (const auto& item : value) forget(item);
    } else if (value.is_array()) {
      for (const auto& item : value) forget(item);
    }
  }

  template <class V>
  json* put(V&& v) {
    if (stack.empty()) {
      doc.value_ = json(std::forward<V>(v));
      return &doc.value_;
    }
    if (stack.back()->is_array()) {
      // An array can move its elements when it grows, but it grows only while it is the innermost
      // open container, so the pointers on the stack stay valid.
      auto& arr = stack.back()->get_ref<json::array_t&>();
      arr.emplace_back(std::forward<V>(v));
      return &arr.back();
    }
    *slot = json(std::forward<V>(v));
    return slot;
  }

  bool null() {
    put(nullptr);
    return true;
  }
  bool boolean(bool v) {
    put(v);
    return true;
  }
  bool number_integer(json::number_integer_t v) {
    put(v);
    return true;
  }
  bool number_unsigned(json::number_unsigned_t v) {
    put(v);
    return true;
  }
  bool number_float(json::number_float_t v, const json::string_t&) {
    put(v);
    return true;
  }
  bool string(json::string_t& v) {
    put(std::move(v));
    return true;
  }
  bool binary(json::binary_t& v) {
    put(json::binary(std::move(v)));
    return true;
  }
  bool too_deep() {
    // With a limit of N, N containers may be open at once, and opening one more stops the parse.
    if (stack.size() < kMaxJsonDepth) return false;
    error = "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
    return true;
  }
  bool start_object(std::size_t) {
    if (too_deep()) return false;
    stack.push_back(put(json::value_t::object));
    return true;
  }
  bool key(json::string_t& k) {
    auto& obj = stack.back()->get_ref<json::object_t&>();
    auto it = obj.find(k);
    // For {"a":1,"a":2} the second key finds the first, notes "a" and points slot at the old
    // value, which put then overwrites with 2.
    if (it != obj.end()) {
      forget(it->second);
      doc.duplicates_[&obj].insert(k);
      slot = &it->second;
    } else {
      slot = &obj[k];
    }
    return true;
  }
  bool end_object() {
    stack.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    if (too_deep()) return false;
    stack.push_back(put(json::value_t::array));
    return true;
  }
  bool end_array() {
    stack.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    std::string what = ex.what();
    // Drop the "[json.exception.parse_error.101] " tag.
    if (!what.empty() && what.front() == '[') {
      const auto close = what.find("] ");
      if (close != std::string::npos) what.erase(0, close + 2);
    }
    error = std::move(what);
    return false;
  }
};

Result<JsonDocument, JsonParseError> parse_json_document(std::string_view text) {
  // The reader would skip a byte-order mark; the formats read here do not allow one.
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") {
    return JsonParseError{"expected value at the start of the text (byte-order mark)"};
  }
  JsonDocumentBuilder builder;
  bool ok = false;
  try {
    // The true refuses anything but white space after the value, and the false keeps comments an
    // error.
    ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true,
                                   false);
  } catch (const nlohmann::json::exception& ex) {
    return JsonParseError{ex.what()};
  }
  if (!ok) return JsonParseError{builder.error.empty() ? "invalid JSON" : builder.error};
  // Moving a json value hands over its storage without relocating the objects, so the addresses in
  // duplicates_ still match.
  return std::move(builder.doc);
}

}  // namespace murtavine
