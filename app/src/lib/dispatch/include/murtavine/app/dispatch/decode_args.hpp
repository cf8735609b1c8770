#pragma once
// Argument decoding by a row's declarations, and the texts of its refusals.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "murtavine/app/dispatch/command.hpp"

namespace murtavine::app::dispatch {

// "invalid args `{key}` for command `{name}`: command {name} missing required key {key}".
std::string missing_key_message(std::string_view name, std::string_view key);
// "invalid args `{key}` for command `{name}`: " + reason.
std::string invalid_arg_message(std::string_view name, std::string_view key, std::string_view reason);

// Decodes `args` by the row's declarations in order; the first refusal ends it with its plain
// text. A non-object argument value counts as an empty object.
base::Result<Args, std::string> decode_args(const CommandSpec& spec, const nlohmann::ordered_json& args);

}  // namespace murtavine::app::dispatch
