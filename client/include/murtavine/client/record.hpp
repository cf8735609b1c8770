#pragma once
// Declarative service-record reader and writer.
//
// A record is declared once as a table of fields:
//   inline const Record<AuthTokens>& murtavine_record(const AuthTokens*) {
//     static const Record<AuthTokens> r{"AuthTokens", {field("access_token", &AuthTokens::access_token), ...}};
//     return r;
//   }
// read_record(r, json) reads it by the service-record rules (exact keys, unknown keys skipped,
// keys visited in ascending byte order, "missing field `k`" in field order, positional array form);
// write_record(r, value) writes every field in declaration order, absent optionals as null.

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "murtavine/client/error.hpp"
#include "murtavine/client/json_document.hpp"
#include "murtavine/client/result.hpp"

namespace murtavine {

/// The reader's description of the first fault, e.g. "missing field `id`".
struct ReadError {
  std::string message;
};

/// How a key given twice in the JSON text is treated.
enum class DuplicateKeys {
  kLastWins,  ///< the last occurrence counts (records read from a parsed value)
  kReject,    ///< "duplicate field `<key>`" for a field key (records decoded from the text)
};

/// Describes a JSON value as the reader names it: null, boolean `true`, integer `5`,
/// floating point `1.5`, string "abc", sequence, map.
std::string describe_found(const nlohmann::json& value);
/// "invalid type: <found>, expected <what>".
ReadError invalid_type(const nlohmann::json& found, std::string_view expected);

/// Reading context: the document that the value came from, when duplicates matter.
struct ReadContext {
  const JsonDocument* document = nullptr;
};

/// Reads and writes one C++ type.
template <class T>
struct Codec {
  std::function<std::optional<ReadError>(const nlohmann::json&, const ReadContext&, T&)> read;
  std::function<nlohmann::ordered_json(const T&)> write;
};

template <class T>
class Record;

/// Uniform field operations, independent of the member's type.
template <class T>
struct FieldDef {
  std::string key;
  std::string write_key;
  bool optional = false;
  std::function<std::optional<ReadError>(const nlohmann::json&, const ReadContext&, T&)> read;
  std::function<nlohmann::ordered_json(const T&)> write;
  std::function<bool(const T&)> absent;
  /// Read in place of a missing key (an explicit null is still read as given).
  std::optional<nlohmann::json> when_missing;

  /// Writes the field under another key (e.g. camelCase toward the web interface).
  FieldDef written_as(std::string key_for_writing) && {
    write_key = std::move(key_for_writing);
    return std::move(*this);
  }

  /// A missing key reads as `value`; in the positional form only trailing such fields may be
  /// left out.
  FieldDef missing_as(nlohmann::json value) && {
    when_missing = std::move(value);
    return std::move(*this);
  }
};

/// Options of the writer.
enum class AbsentFields {
  kWriteNull,  ///< every field is written; absent optionals as null
  kSkip,       ///< absent optionals are left out (change requests)
};

/// A record: its name (for "struct <Name>") and its fields in declaration order.
template <class T>
class Record {
 public:
  Record(std::string name, std::vector<FieldDef<T>> fields, DuplicateKeys duplicates = DuplicateKeys::kLastWins,
         AbsentFields absent = AbsentFields::kWriteNull)
      : name_(std::move(name)), fields_(std::move(fields)), duplicates_(duplicates), absent_(absent) {}

  const std::string& name() const noexcept { return name_; }
  const std::vector<FieldDef<T>>& fields() const noexcept { return fields_; }
  DuplicateKeys duplicates() const noexcept { return duplicates_; }
  AbsentFields absent_fields() const noexcept { return absent_; }

  std::optional<ReadError> read_into(const nlohmann::json& value, const ReadContext& ctx, T& out) const;
  nlohmann::ordered_json write(const T& value) const;

 private:
  std::optional<ReadError> read_object(const nlohmann::json& value, const ReadContext& ctx, T& out) const;
  std::optional<ReadError> read_array(const nlohmann::json& value, const ReadContext& ctx, T& out) const;

  std::string name_;
  std::vector<FieldDef<T>> fields_;
  DuplicateKeys duplicates_;
  AbsentFields absent_;
};

namespace record_detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_string_map : std::false_type {};
template <class T, class C, class A>
struct is_string_map<std::map<std::string, T, C, A>> : std::true_type {};

template <class T>
concept HasRecord = requires(const T* p) {
  { murtavine_record(p) } -> std::convertible_to<const Record<T>&>;
};

template <class I>
constexpr std::string_view int_name() {
  if constexpr (std::same_as<I, std::uint8_t>)
    return "u8";
  else if constexpr (std::same_as<I, std::uint16_t>)
    return "u16";
  else if constexpr (std::same_as<I, std::uint32_t>)
    return "u32";
  else if constexpr (std::same_as<I, std::uint64_t>)
    return "u64";
  else if constexpr (std::same_as<I, std::int8_t>)
    return "i8";
  else if constexpr (std::same_as<I, std::int16_t>)
    return "i16";
  else if constexpr (std::same_as<I, std::int32_t>)
    return "i32";
  else
    return "i64";
}

std::optional<ReadError> read_string(const nlohmann::json& v, std::string& out);
std::optional<ReadError> read_bool(const nlohmann::json& v, bool& out);
std::optional<ReadError> read_double(const nlohmann::json& v, double& out);
/// Reads an integer in [min, max]; `name` is u64, i32 ... for the messages.
std::optional<ReadError> read_integer(const nlohmann::json& v, std::string_view name, std::int64_t min,
                                      std::uint64_t max, std::int64_t& out_signed, std::uint64_t& out_unsigned);
std::optional<ReadError> check_duplicates(const ReadContext& ctx, const nlohmann::json& object, std::string_view key);

}  // namespace record_detail

/// The default codec of a type: text, bool, integers, double, nlohmann::json, optional, vector,
/// string-keyed map, or a record found by `murtavine_record(const T*)`.
template <class T>
const Codec<T>& default_codec();

template <class T>
Codec<T> make_default_codec() {
  using namespace record_detail;
  Codec<T> c;
  if constexpr (std::same_as<T, std::string>) {
    c.read = [](const nlohmann::json& v, const ReadContext&, T& out) { return read_string(v, out); };
    c.write = [](const T& v) { return nlohmann::ordered_json(v); };
  } else if constexpr (std::same_as<T, bool>) {
    c.read = [](const nlohmann::json& v, const ReadContext&, T& out) { return read_bool(v, out); };
    c.write = [](const T& v) { return nlohmann::ordered_json(v); };
  } else if constexpr (std::integral<T>) {
    c.read = [](const nlohmann::json& v, const ReadContext&, T& out) -> std::optional<ReadError> {
      std::int64_t s = 0;
      std::uint64_t u = 0;
      auto err = read_integer(v, int_name<T>(), static_cast<std::int64_t>(std::numeric_limits<T>::min()),
                              static_cast<std::uint64_t>(std::numeric_limits<T>::max()), s, u);
      if (err) return err;
      if constexpr (std::is_signed_v<T>)
        out = static_cast<T>(s);
      else
        out = static_cast<T>(u);
      return std::nullopt;
    };
    c.write = [](const T& v) { return nlohmann::ordered_json(v); };
  } else if constexpr (std::same_as<T, double>) {
    c.read = [](const nlohmann::json& v, const ReadContext&, T& out) { return read_double(v, out); };
    c.write = [](const T& v) { return nlohmann::ordered_json(v); };
  } else if constexpr (std::same_as<T, nlohmann::json>) {
    c.read = [](const nlohmann::json& v, const ReadContext&, T& out) -> std::optional<ReadError> {
      out = v;
      return std::nullopt;
    };
    c.write = [](const T& v) { return nlohmann::ordered_json::parse(v.dump()); };
  } else if constexpr (std::same_as<T, nlohmann::ordered_json>) {
    // A value written on exactly as it was given, key order included.
    c.read = [](const nlohmann::json& v, const ReadContext&, T& out) -> std::optional<ReadError> {
      out = v;
      return std::nullopt;
    };
    c.write = [](const T& v) { return v; };
  } else if constexpr (is_optional<T>::value) {
    using V = typename T::value_type;
    c.read = [](const nlohmann::json& v, const ReadContext& ctx, T& out) -> std::optional<ReadError> {
      if (v.is_null()) {
        out.reset();
        return std::nullopt;
      }
      V inner{};
      if (auto err = default_codec<V>().read(v, ctx, inner)) return err;
      out = std::move(inner);
      return std::nullopt;
    };
    c.write = [](const T& v) { return v ? default_codec<V>().write(*v) : nlohmann::ordered_json(nullptr); };
  } else if constexpr (is_vector<T>::value) {
    using V = typename T::value_type;
    c.read = [](const nlohmann::json& v, const ReadContext& ctx, T& out) -> std::optional<ReadError> {
      if (!v.is_array()) return invalid_type(v, "a sequence");
      T items;
      items.reserve(v.size());
      for (const auto& element : v) {
        V item{};
        if (auto err = default_codec<V>().read(element, ctx, item)) return err;
        items.push_back(std::move(item));
      }
      out = std::move(items);
      return std::nullopt;
    };
    c.write = [](const T& v) {
      auto arr = nlohmann::ordered_json::array();
      for (const auto& item : v) arr.push_back(default_codec<V>().write(item));
      return arr;
    };
  } else if constexpr (is_string_map<T>::value) {
    using V = typename T::mapped_type;
    c.read = [](const nlohmann::json& v, const ReadContext& ctx, T& out) -> std::optional<ReadError> {
      if (!v.is_object()) return invalid_type(v, "a map");
      T items;
      for (const auto& [key, element] : v.items()) {
        V item{};
        if (auto err = default_codec<V>().read(element, ctx, item)) return err;
        items.insert_or_assign(key, std::move(item));
      }
      out = std::move(items);
      return std::nullopt;
    };
    c.write = [](const T& v) {
      auto obj = nlohmann::ordered_json::object();
      for (const auto& [key, item] : v) obj[key] = default_codec<V>().write(item);
      return obj;
    };
  } else if constexpr (HasRecord<T>) {
    c.read = [](const nlohmann::json& v, const ReadContext& ctx, T& out) {
      return murtavine_record(static_cast<const T*>(nullptr)).read_into(v, ctx, out);
    };
    c.write = [](const T& v) { return murtavine_record(static_cast<const T*>(nullptr)).write(v); };
  } else {
    static_assert(sizeof(T) == 0, "no codec for this field type: declare murtavine_record(const T*)");
  }
  return c;
}

template <class T>
const Codec<T>& default_codec() {
  static const Codec<T> codec = make_default_codec<T>();
  return codec;
}

/// Codec of a record given explicitly (for records without murtavine_record).
template <class T>
Codec<T> record_codec(const Record<T>& record) {
  Codec<T> c;
  c.read = [&record](const nlohmann::json& v, const ReadContext& ctx, T& out) { return record.read_into(v, ctx, out); };
  c.write = [&record](const T& v) { return record.write(v); };
  return c;
}

/// A field with an explicit codec.
template <class T, class M>
FieldDef<T> field(const std::string& key, M T::*member, Codec<M> codec) {
  FieldDef<T> f;
  f.key = key;
  f.write_key = key;
  f.optional = record_detail::is_optional<M>::value;
  f.read = [member, read = codec.read](const nlohmann::json& v, const ReadContext& ctx, T& out) {
    return read(v, ctx, out.*member);
  };
  f.write = [member, write = codec.write](const T& value) { return write(value.*member); };
  if constexpr (record_detail::is_optional<M>::value) {
    f.absent = [member](const T& value) { return !(value.*member).has_value(); };
  } else {
    f.absent = [](const T&) { return false; };
  }
  return f;
}

/// A field with the default codec of its member type; std::optional members are optional fields.
template <class T, class M>
FieldDef<T> field(std::string key, M T::*member) {
  return field(std::move(key), member, default_codec<M>());
}

template <class T>
std::optional<ReadError> Record<T>::read_into(const nlohmann::json& value, const ReadContext& ctx, T& out) const {
  if (value.is_object()) return read_object(value, ctx, out);
  if (value.is_array()) return read_array(value, ctx, out);
  return invalid_type(value, "struct " + name_);
}

template <class T>
std::optional<ReadError> Record<T>::read_object(const nlohmann::json& value, const ReadContext& ctx, T& out) const {
  std::vector<bool> seen(fields_.size(), false);
  // std::map keeps keys in ascending byte order, the order in which they are visited.
  for (const auto& [key, member] : value.items()) {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i].key != key) continue;
      if (duplicates_ == DuplicateKeys::kReject) {
        if (auto err = record_detail::check_duplicates(ctx, value, key)) return err;
      }
      if (!(fields_[i].optional && member.is_null())) {
        if (auto err = fields_[i].read(member, ctx, out)) return err;
      }
      seen[i] = true;
      break;
    }
  }
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (seen[i]) continue;
    if (fields_[i].when_missing) {
      if (auto err = fields_[i].read(*fields_[i].when_missing, ctx, out)) return err;
    } else if (!fields_[i].optional) {
      return ReadError{"missing field `" + fields_[i].key + "`"};
    }
  }
  return std::nullopt;
}

template <class T>
std::optional<ReadError> Record<T>::read_array(const nlohmann::json& value, const ReadContext& ctx, T& out) const {
  const std::size_t count = fields_.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (i >= value.size()) {
      const auto left_out = fields_.begin() + static_cast<std::ptrdiff_t>(i);
      if (std::all_of(left_out, fields_.end(), [](const FieldDef<T>& f) { return f.when_missing.has_value(); })) {
        for (auto f = left_out; f != fields_.end(); ++f) {
          if (auto err = f->read(*f->when_missing, ctx, out)) return err;
        }
        break;
      }
      return ReadError{"invalid length " + std::to_string(i) + ", expected struct " + name_ + " with " +
                       std::to_string(count) + (count == 1 ? " element" : " elements")};
    }
    const auto& member = value[i];
    if (fields_[i].optional && member.is_null()) continue;
    if (auto err = fields_[i].read(member, ctx, out)) return err;
  }
  if (value.size() > count) {
    return ReadError{"invalid length " + std::to_string(value.size()) + ", expected fewer elements in array"};
  }
  return std::nullopt;
}

template <class T>
nlohmann::ordered_json Record<T>::write(const T& value) const {
  auto obj = nlohmann::ordered_json::object();
  for (const auto& f : fields_) {
    if (absent_ == AbsentFields::kSkip && f.absent(value)) continue;
    obj[f.write_key] = f.write(value);
  }
  return obj;
}

/// Reads a record from a parsed value (repeated keys already merged: last wins).
template <class T>
Result<T, ReadError> read_record(const Record<T>& record, const nlohmann::json& value) {
  T out{};
  if (auto err = record.read_into(value, ReadContext{}, out)) return std::move(*err);
  return out;
}

/// Reads a record from a parsed document; records that reject repeated keys check them.
template <class T>
Result<T, ReadError> read_record(const Record<T>& record, const JsonDocument& document) {
  T out{};
  if (auto err = record.read_into(document.value(), ReadContext{&document}, out)) return std::move(*err);
  return out;
}

/// Reads any supported type (e.g. std::vector<Record>) with its default codec.
template <class T>
Result<T, ReadError> read_value(const nlohmann::json& value, const JsonDocument* document = nullptr) {
  T out{};
  if (auto err = default_codec<T>().read(value, ReadContext{document}, out)) return std::move(*err);
  return out;
}

/// Writes a record: every field in declaration order (absent optionals null, or skipped).
template <class T>
nlohmann::ordered_json write_record(const Record<T>& record, const T& value) {
  return record.write(value);
}

/// Writes any supported type with its default codec.
template <class T>
nlohmann::ordered_json write_value(const T& value) {
  return default_codec<T>().write(value);
}

/// Prefix of the endpoint decode failures of most services.
inline constexpr std::string_view kInvalidIntegrationJson = "Murtavine returned invalid integration JSON: ";

/// Reads a record and turns a fault into backend_error(prefix + reader text).
template <class T>
Result<T> decode_record(const Record<T>& record, const nlohmann::json& value,
                        std::string_view prefix = kInvalidIntegrationJson) {
  ASSIGN_OR_RETURN(auto decoded, read_record(record, value),
                   [prefix](const ReadError& e) { return backend_error(std::string(prefix) + e.message); });
  return decoded;
}

/// Same, from a document (repeated keys checked where the record asks for it).
template <class T>
Result<T> decode_record(const Record<T>& record, const JsonDocument& document,
                        std::string_view prefix = kInvalidIntegrationJson) {
  ASSIGN_OR_RETURN(auto decoded, read_record(record, document),
                   [prefix](const ReadError& e) { return backend_error(std::string(prefix) + e.message); });
  return decoded;
}

}  // namespace murtavine
