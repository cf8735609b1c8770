#pragma once
// A command's argument declarations and the decoded arguments of one call.
#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "murtavine/client/error.hpp"
#include "murtavine/client/record.hpp"

namespace murtavine::app::dispatch {

// ---- argument declarations -------------------------------------------------------------------

enum class ArgType : std::uint8_t {
  text,         // a JSON string
  boolean,      // true or false
  u32,          // integer 0 ... 4294967295, no fraction or exponent
  i64,          // signed 64-bit integer, no fraction or exponent
  text_list,    // array of strings
  json_value,   // any JSON value but null, passed on unchanged
  record,       // a named record, read by its reader
  record_list,  // array of a named record
};

// A record reader for one argument: reads the JSON value (the whole array for record_list) or
// gives the reader's text, which follows "invalid args `{key}` for command `{name}`: ".
using Decoded = base::Result<std::any, std::string>;
using RecordDecoder = Decoded (*)(const nlohmann::json& value);

struct ArgSpec {
  std::string_view key;  // camelCase key in the argument object
  ArgType type;
  bool optional = false;           // missing or null: not given
  RecordDecoder decode = nullptr;  // record and record_list only
};

namespace arg {
constexpr ArgSpec text(std::string_view key) { return {key, ArgType::text, false, nullptr}; }
constexpr ArgSpec opt_text(std::string_view key) { return {key, ArgType::text, true, nullptr}; }
constexpr ArgSpec boolean(std::string_view key) { return {key, ArgType::boolean, false, nullptr}; }
constexpr ArgSpec opt_boolean(std::string_view key) { return {key, ArgType::boolean, true, nullptr}; }
constexpr ArgSpec u32(std::string_view key) { return {key, ArgType::u32, false, nullptr}; }
constexpr ArgSpec opt_u32(std::string_view key) { return {key, ArgType::u32, true, nullptr}; }
constexpr ArgSpec i64(std::string_view key) { return {key, ArgType::i64, false, nullptr}; }
constexpr ArgSpec opt_i64(std::string_view key) { return {key, ArgType::i64, true, nullptr}; }
constexpr ArgSpec text_list(std::string_view key) { return {key, ArgType::text_list, false, nullptr}; }
constexpr ArgSpec opt_text_list(std::string_view key) { return {key, ArgType::text_list, true, nullptr}; }
constexpr ArgSpec json_value(std::string_view key) { return {key, ArgType::json_value, false, nullptr}; }
constexpr ArgSpec opt_json_value(std::string_view key) { return {key, ArgType::json_value, true, nullptr}; }
// Records read by the client's record reader (murtavine_record(const T*) must be declared):
//   arg::record_of<ChatPartialRecoveryRequest>("payload"), arg::list_of<ChatAttachmentRef>("attachments")
// or with a decoder of your own (e.g. ChatAttachmentRef's "kind" tag) via arg::record(key, fn).
constexpr ArgSpec record(std::string_view key, RecordDecoder d) { return {key, ArgType::record, false, d}; }
constexpr ArgSpec opt_record(std::string_view key, RecordDecoder d) { return {key, ArgType::record, true, d}; }
constexpr ArgSpec record_list(std::string_view key, RecordDecoder d) { return {key, ArgType::record_list, false, d}; }
constexpr ArgSpec opt_record_list(std::string_view key, RecordDecoder d) {
  return {key, ArgType::record_list, true, d};
}
}  // namespace arg

// Reads any type the client's reader knows (a record, std::vector<record> ...).
template <class T>
Decoded decode_with_reader(const nlohmann::json& value) {
  ASSIGN_OR_RETURN(auto decoded, read_value<T>(value), [](ReadError e) { return std::move(e.message); });
  return std::any(std::move(decoded));
}

namespace arg {
template <class T>
constexpr ArgSpec record_of(std::string_view key) {
  return {key, ArgType::record, false, &decode_with_reader<T>};
}
template <class T>
constexpr ArgSpec opt_record_of(std::string_view key) {
  return {key, ArgType::record, true, &decode_with_reader<T>};
}
// Args::record<std::vector<T>>(key) gives the list.
template <class T>
constexpr ArgSpec list_of(std::string_view key) {
  return {key, ArgType::record_list, false, &decode_with_reader<std::vector<T>>};
}
template <class T>
constexpr ArgSpec opt_list_of(std::string_view key) {
  return {key, ArgType::record_list, true, &decode_with_reader<std::vector<T>>};
}
}  // namespace arg

// ---- decoded arguments -----------------------------------------------------------------------

// The decoded values of one call, looked up by the declared key. Asking for a key that the row
// does not declare, or with another type than declared, is a programming error (it throws).
class Args {
 public:
  const std::string& text(std::string_view key) const { return get<std::string>(key); }
  std::optional<std::string> opt_text(std::string_view key) const { return opt<std::string>(key); }
  bool boolean(std::string_view key) const { return get<bool>(key); }
  std::optional<bool> opt_boolean(std::string_view key) const { return opt<bool>(key); }
  std::uint32_t u32(std::string_view key) const { return get<std::uint32_t>(key); }
  std::optional<std::uint32_t> opt_u32(std::string_view key) const { return opt<std::uint32_t>(key); }
  std::int64_t i64(std::string_view key) const { return get<std::int64_t>(key); }
  std::optional<std::int64_t> opt_i64(std::string_view key) const { return opt<std::int64_t>(key); }
  const std::vector<std::string>& text_list(std::string_view key) const { return get<std::vector<std::string>>(key); }
  std::optional<std::vector<std::string>> opt_text_list(std::string_view key) const {
    return opt<std::vector<std::string>>(key);
  }
  // As the page sent it: keys in the page's order.
  const nlohmann::ordered_json& json_value(std::string_view key) const { return get<nlohmann::ordered_json>(key); }
  std::optional<nlohmann::ordered_json> opt_json_value(std::string_view key) const {
    return opt<nlohmann::ordered_json>(key);
  }
  // Records as their decoder made them (record_list: std::vector<T>).
  template <class T>
  const T& record(std::string_view key) const {
    return get<T>(key);
  }
  template <class T>
  std::optional<T> opt_record(std::string_view key) const {
    return opt<T>(key);
  }
  bool given(std::string_view key) const { return slot(key).has_value(); }

  // Used by the decoder.
  void set(std::string_view key, std::any value) { slots_.emplace_back(key, std::move(value)); }

  template <class T>
  const T& get(std::string_view key) const {
    return std::any_cast<const T&>(slot(key));
  }
  template <class T>
  std::optional<T> opt(std::string_view key) const {
    const std::any& s = slot(key);
    if (!s.has_value()) return std::nullopt;
    return std::any_cast<const T&>(s);
  }

 private:
  const std::any& slot(std::string_view key) const;
  std::vector<std::pair<std::string_view, std::any>> slots_;
};

}  // namespace murtavine::app::dispatch
