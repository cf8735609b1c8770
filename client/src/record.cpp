/*
 * Reads typed values out of parsed JSON and words the errors when they do not fit. The readers in
 * record_detail return nullopt once they have written their output, or a ReadError with the output
 * left untouched. Type errors go through invalid_type, which uses describe_found to say what was
 * there, with the value itself for booleans, numbers and strings.
 */
#include "murtavine/client/record.hpp"

#include "murtavine/client/text.hpp"

#include <array>
#include <cmath>

namespace murtavine {

namespace {

// Shortest round-trip digits in plain notation, with ".0" when there is no fraction.
std::string float_text(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  // Fixed notation can be long: the largest doubles need 309 digits before the point and the
  // smallest over 320 places after it, so 512 characters hold any finite value.
  std::array<char, 512> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), d, std::chars_format::fixed);
  std::string s = ec == std::errc() ? std::string(buf.data(), end) : std::to_string(d);
  // Whole numbers come out without a point, so 3.0 prints as "3" and becomes "3.0", which sets it
  // apart from an integer in the message.
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

}  // namespace

std::string describe_found(const nlohmann::json& value) {
  using t = nlohmann::json::value_t;
  switch (value.type()) {
    case t::null:
      return "null";
    case t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case t::number_float:
      return "floating point `" + float_text(value.get<double>()) + "`";
    case t::string:
      return "string " + text::debug_quote(value.get_ref<const std::string&>());
    case t::array:
      return "sequence";
    case t::object:
      return "map";
    case t::binary:
      return "byte array";
    case t::discarded:
      return "unit value";
  }
  return "unit value";
}

ReadError invalid_type(const nlohmann::json& found, std::string_view expected) {
  return ReadError{"invalid type: " + describe_found(found) + ", expected " + std::string(expected)};
}

namespace record_detail {

std::optional<ReadError> read_string(const nlohmann::json& v, std::string& out) {
  if (!v.is_string()) return invalid_type(v, "a string");
  out = v.get_ref<const std::string&>();
  return std::nullopt;
}

std::optional<ReadError> read_bool(const nlohmann::json& v, bool& out) {
  if (!v.is_boolean()) return invalid_type(v, "a boolean");
  out = v.get<bool>();
  return std::nullopt;
}

std::optional<ReadError> read_double(const nlohmann::json& v, double& out) {
  if (!v.is_number()) return invalid_type(v, "f64");
  out = v.get<double>();
  return std::nullopt;
}

std::optional<ReadError> read_integer(const nlohmann::json& v, std::string_view name, std::int64_t min,
                                      std::uint64_t max, std::int64_t& out_signed, std::uint64_t& out_unsigned) {
  auto out_of_range = [&]() {
    return ReadError{"invalid value: " + describe_found(v) + ", expected " + std::string(name)};
  };
  // The unsigned test has to come first, because is_number_integer is also true for unsigned
  // values.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > max) return out_of_range();
    out_unsigned = u;
    // Above INT64_MAX this cast wraps to a negative number, so then only out_unsigned holds the
    // value read.
    out_signed = static_cast<std::int64_t>(u);
    return std::nullopt;
  }
  if (v.is_number_integer()) {
    const auto s = v.get<std::int64_t>();
    // The sign is tested before the cast: -1 as uint64_t would be huge and exceed max even when
    // min allows it.
    if (s < min || (s >= 0 && static_cast<std::uint64_t>(s) > max)) return out_of_range();
    out_signed = s;
    out_unsigned = static_cast<std::uint64_t>(s);
    return std::nullopt;
  }
  return invalid_type(v, name);
}

std::optional<ReadError> check_duplicates(const ReadContext& ctx, const nlohmann::json& object, std::string_view key) {
  // Without a document there is nothing to check against, and the key passes.
  if (ctx.document != nullptr && ctx.document->is_duplicated(object, key)) {
    return ReadError{"duplicate field `" + std::string(key) + "`"};
  }
  return std::nullopt;
}

}  // namespace record_detail
}  // namespace murtavine
