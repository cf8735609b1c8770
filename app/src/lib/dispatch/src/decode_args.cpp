// Argument decoding: the declared arguments in order, the first refusal ends the call.
#include "murtavine/app/dispatch/decode_args.hpp"

#include <string>

#include "murtavine/client/record.hpp"

namespace murtavine::app::dispatch {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

std::optional<std::string> decode_plain(const ArgSpec& spec, const json& value, std::any& out);

// The reader's text of one value, or nullopt with `out` set. A JSON value is kept as the page
// sent it (key order included); everything else is read by the client's reader.
std::optional<std::string> decode_one(const ArgSpec& spec, const ordered_json& value, std::any& out) {
  // Kept apart from the conversion to json below, which sorts object keys: {"b":1,"a":2} would
  // come out with a first.
  if (spec.type == ArgType::json_value) {
    // Only a required argument gets here with null; decode_args stores an optional null as not
    // given.
    if (value.is_null()) return std::string("invalid type: null, expected any JSON value but null");
    out = value;
    return std::nullopt;
  }
  return decode_plain(spec, json(value), out);
}

// Each case must store the exact type that the matching Args getter names, because std::any_cast
// does not convert: a std::int64_t stored for a u32 argument would throw when read. A refusal
// leaves out untouched.
std::optional<std::string> decode_plain(const ArgSpec& spec, const json& value, std::any& out) {
  using namespace record_detail;
  switch (spec.type) {
    case ArgType::text: {
      std::string s;
      if (auto err = read_string(value, s)) return err->message;
      out = std::move(s);
      return std::nullopt;
    }
    case ArgType::boolean: {
      bool b = false;
      if (auto err = read_bool(value, b)) return err->message;
      out = b;
      return std::nullopt;
    }
    case ArgType::u32: {
      std::int64_t s = 0;
      std::uint64_t u = 0;
      if (auto err = read_integer(value, "u32", 0, 4294967295ULL, s, u)) return err->message;
      // The narrowing relies on the upper bound passed above; 4294967296 would otherwise wrap to
      // 0.
      out = static_cast<std::uint32_t>(u);
      return std::nullopt;
    }
    case ArgType::i64: {
      std::int64_t s = 0;
      std::uint64_t u = 0;
      if (auto err = read_integer(value, "i64", std::numeric_limits<std::int64_t>::min(),
                                  static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()), s, u)) {
        return err->message;
      }
      // Taken from the signed output, since u cannot hold a negative value such as -5.
      out = s;
      return std::nullopt;
    }
    case ArgType::text_list: {
      auto r = read_value<std::vector<std::string>>(value);
      if (!r) return std::move(r).error().message;
      out = std::move(r).value();
      return std::nullopt;
    }
    case ArgType::json_value:
      break;  // decode_one keeps it ordered
    case ArgType::record:
    case ArgType::record_list: {
      if (spec.decode == nullptr) return std::string("no reader declared");
      Decoded d = spec.decode(value);
      if (!d) return std::move(d).error();
      // Moving one std::any into another does not nest them, so Args::record finds the decoder's
      // own type directly.
      out = std::move(d).value();
      return std::nullopt;
    }
  }
  return std::string("unknown argument type");
}

}  // namespace

std::string missing_key_message(std::string_view name, std::string_view key) {
  std::string n(name), k(key);
  return "invalid args `" + k + "` for command `" + n + "`: command " + n + " missing required key " + k;
}

std::string invalid_arg_message(std::string_view name, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(name) + "`: " + std::string(reason);
}

// Walks the declarations, not the page's object, so undeclared keys are ignored. With accessToken
// and name declared, {"name":5} is refused for the missing accessToken and name is never looked
// at. The result keeps views of the declared keys, whose text must outlive it.
base::Result<Args, std::string> decode_args(const CommandSpec& spec, const ordered_json& args) {
  static const ordered_json kEmpty = ordered_json::object();
  const ordered_json& object = args.is_object() ? args : kEmpty;
  Args out;
  for (const ArgSpec& a : spec.args) {
    auto it = object.find(std::string(a.key));
    // A required argument sent as null does not count as missing; it goes on to decode_one.
    if (it == object.end() || (a.optional && it->is_null())) {
      if (!a.optional) return missing_key_message(spec.name, a.key);
      // The empty slot records the key as declared, so Args::given returns false and the opt
      // getters return nullopt instead of throwing.
      out.set(a.key, std::any());
      continue;
    }
    std::any value;
    if (auto err = decode_one(a, *it, value)) return invalid_arg_message(spec.name, a.key, *err);
    out.set(a.key, std::move(value));
  }
  return out;
}

}  // namespace murtavine::app::dispatch
