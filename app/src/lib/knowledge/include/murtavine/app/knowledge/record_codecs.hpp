#pragma once
// Small additions on top of the client's record reader for list fields that may be left out:
// a missing key reads as the empty list while null is still refused, and in the positional form
// only a trailing such field may be left out.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "murtavine/client/endpoint.hpp"
#include "murtavine/client/record.hpp"

namespace murtavine::app::knowledge {

// A record read with default values for keys that may be missing (but not null).
template <class T>
Codec<T> with_missing_defaults(const Record<T>& record, std::vector<std::pair<std::string, nlohmann::json>> defaults) {
  Codec<T> c;
  c.read = [&record, defaults](const nlohmann::json& v, const ReadContext& ctx, T& out) -> std::optional<ReadError> {
    if (v.is_object()) {
      bool complete = true;
      for (const auto& [key, value] : defaults) complete = complete && v.contains(key);
      if (complete) return record.read_into(v, ctx, out);
      nlohmann::json filled = v;
      for (const auto& [key, value] : defaults) {
        if (!filled.contains(key)) filled[key] = value;
      }
      return record.read_into(filled, ctx, out);
    }
    // Positional form: only the last field, when it has a default, may be left out.
    const auto& fields = record.fields();
    if (v.is_array() && !fields.empty() && v.size() + 1 == fields.size()) {
      for (const auto& [key, value] : defaults) {
        if (key == fields.back().key) {
          nlohmann::json filled = v;
          filled.push_back(value);
          return record.read_into(filled, ctx, out);
        }
      }
    }
    return record.read_into(v, ctx, out);
  };
  c.write = [&record](const T& v) { return record.write(v); };
  return c;
}

// A list whose elements are read and written with the given codec.
template <class V>
Codec<std::vector<V>> list_codec(Codec<V> element) {
  Codec<std::vector<V>> c;
  c.read = [element](const nlohmann::json& v, const ReadContext& ctx, std::vector<V>& out) -> std::optional<ReadError> {
    if (!v.is_array()) return invalid_type(v, "a sequence");
    std::vector<V> items;
    items.reserve(v.size());
    for (const auto& e : v) {
      V item{};
      if (auto err = element.read(e, ctx, item)) return err;
      items.push_back(std::move(item));
    }
    out = std::move(items);
    return std::nullopt;
  };
  c.write = [element](const std::vector<V>& v) {
    auto arr = nlohmann::ordered_json::array();
    for (const auto& item : v) arr.push_back(element.write(item));
    return arr;
  };
  return c;
}

// Reads a value with a codec; a fault becomes backend_error(prefix + the reader's text).
template <class T>
Result<T> decode_with(const Codec<T>& codec, const nlohmann::json& value,
                      std::string_view prefix = kInvalidIntegrationJson) {
  T out{};
  if (auto err = codec.read(value, ReadContext{}, out)) return backend_error(std::string(prefix) + err->message);
  return out;
}

// request_value for records read by a codec, or declared as a Record.
template <class T>
Result<T> request_value(const ServiceClient& client, HttpMethod method, std::string_view path, std::string_view token,
                        const std::optional<JsonBody>& body, const Codec<T>& codec) {
  return murtavine::request_value(client, method, path, token, body,
                                  [&codec](const nlohmann::json& value) { return decode_with(codec, value); });
}
template <class T>
Result<T> request_value(const ServiceClient& client, HttpMethod method, std::string_view path, std::string_view token,
                        const std::optional<JsonBody>& body, const Record<T>& record) {
  return request_value(client, method, path, token, body, record_codec(record));
}

// Reads a value with a codec, giving the reader's text on a fault.
template <class T>
Result<T, ReadError> read_with(const Codec<T>& codec, const nlohmann::json& value) {
  T out{};
  if (auto err = codec.read(value, ReadContext{}, out)) return std::move(*err);
  return out;
}

}  // namespace murtavine::app::knowledge
