/*
 * Answers calls that name a shell service, such as a window, opener, process or updater operation.
 * serve_shell_call checks the permission, finds the calling window and its scale, and hands a
 * Request to the matching entry of one table. The handler reads its arguments from the call's JSON
 * and answers through the request's Reply. Most handlers answer before they return; the updater
 * ones move the reply into a callback that may run later.
 */
#include "murtavine/shell/shell_services.hpp"

#include <cmath>
#include <functional>
#include <memory>
#include <optional>

#include "murtavine/shell/permissions.hpp"
#include "murtavine/shell/updater.hpp"

namespace murtavine::shell {
namespace {

using nlohmann::json;
using Request = ShellServiceRequest;

// Turns {width, height} into physical pixels. The numbers count as logical and are multiplied by
// the scale, so 800 at scale 1.5 becomes 1200; with "physical": true they are only rounded.
Result<Size> logical_size_arg(const nlohmann::ordered_json& args, double scale) {
  if (!args.is_object() || !args.contains("width") || !args.contains("height") || !args["width"].is_number() ||
      !args["height"].is_number())
    return Failure{"invalid args: expected {width, height}"};
  const double w = args["width"].get<double>(), h = args["height"].get<double>();
  // Written as a negated "in range" test so that NaN, for which these comparisons are false, is
  // rejected too. Zero is accepted, 1e6 is not.
  if (!(w >= 0 && h >= 0 && w < 1e6 && h < 1e6)) return Failure{"invalid args: size out of range"};
  const bool physical = args.value("physical", false);
  const double f = physical ? 1.0 : scale;
  return Size{static_cast<uint32_t>(std::lround(w * f)), static_cast<uint32_t>(std::lround(h * f))};
}

// to_json runs only on success; a failure rejects with the result's own error. T cannot be deduced
// from a lambda passed as to_json, so callers spell it out.
template <class T>
void answer_result(Reply& reply, const Result<T>& r, const std::function<json(const T&)>& to_json) {
  if (r)
    reply.resolve(to_json(r.value()));
  else
    reply.reject(r.error());
}
// There is no value to send back, so success is reported as JSON null.
void answer_void(Reply& reply, const Result<void>& r) {
  if (r)
    reply.resolve(nullptr);
  else
    reply.reject(r.error());
}
void answer_bool(Reply& reply, const Result<bool>& r) {
  answer_result<bool>(reply, r, [](const bool& b) { return json(b); });
}
// The scale goes out with the size, so that the caller can convert between physical and logical
// pixels without a second call.
void answer_size(Request& r, const Result<Size>& size) {
  answer_result<Size>(r.reply, size, [&](const Size& s) {
    return json{{"width", s.width}, {"height", s.height}, {"scaleFactor", r.scale}};
  });
}

json monitor_json(const Monitor& m) {
  return {{"position", {{"x", m.position.x}, {"y", m.position.y}}},
          {"size", {{"width", m.size.width}, {"height", m.size.height}}},
          {"workArea",
           {{"position", {{"x", m.work_position.x}, {"y", m.work_position.y}}},
            {"size", {{"width", m.work_size.width}, {"height", m.work_size.height}}}}},
          {"scaleFactor", m.scale_factor}};
}

std::string invalid_arg(std::string_view arg, const std::string& name) {
  return "invalid args `" + std::string(arg) + "` for command `" + name + "`";
}

// A string argument, or the "invalid args" text.
std::optional<std::string> string_arg(const nlohmann::ordered_json& args, const char* key) {
  // The presence test has to come before args[key], because indexing a const JSON object with a
  // missing key is undefined behaviour.
  if (!args.is_object() || !args.contains(key) || !args[key].is_string()) return std::nullopt;
  return args[key].get<std::string>();
}

// Both size commands share this; `minimum` picks the limit instead of the current size. A bad
// argument is answered here and the window is left untouched.
void set_size(Request& r, bool minimum) {
  auto size = logical_size_arg(r.call.args, r.scale);
  if (!size) return r.reply.reject(size.error());
  answer_void(r.reply, minimum ? r.window.set_min_inner_size(size.value()) : r.window.set_inner_size(size.value()));
}

// Any of the install names downloads, verifies and installs.
void updater_install(Request& r) {
  Updater* updater = r.app.updater();
  if (!updater) return r.reply.reject("the updater is not available in this build");
  // The request is a local of serve_shell_call and is gone once that returns, so the reply moves
  // to shared storage which the callback keeps alive. After this line r.reply must not be used.
  auto shared = std::make_shared<Reply>(std::move(r.reply));
  updater->download_and_install([shared](const Result<void>& result) { answer_void(*shared, result); });
}

// Searched from the front for an exact name. An entry here is not enough for a call to succeed, as
// the permission check comes before the search.
constexpr ShellService kServices[] = {
    {"shell:app.version", [](Request& r) { r.reply.resolve(r.context.package.version.to_string()); }},
    {"shell:app.name", [](Request& r) { r.reply.resolve(r.context.package.product_name); }},
    {"shell:app.identifier", [](Request& r) { r.reply.resolve(r.context.config.identifier); }},
    {"shell:event.emit",
     [](Request& r) {
       const auto event = string_arg(r.call.args, "event");
       if (!event) return r.reply.reject(invalid_arg("event", r.call.name));
       // string_arg has already proved that args is an object, which value() needs. A call without
       // a payload emits null.
       if (!r.app.emit(*event, r.call.args.value("payload", nlohmann::ordered_json())))
         return r.reply.reject("invalid event name");
       r.reply.resolve(nullptr);
     }},
    {"shell:window.innerSize", [](Request& r) { answer_size(r, r.window.inner_size()); }},
    {"shell:window.outerSize", [](Request& r) { answer_size(r, r.window.outer_size()); }},
    {"shell:window.outerPosition",
     [](Request& r) {
       answer_result<Position>(r.reply, r.window.outer_position(), [](const Position& p) {
         return json{{"x", p.x}, {"y", p.y}};
       });
     }},
    {"shell:window.scaleFactor", [](Request& r) { r.reply.resolve(r.scale); }},
    {"shell:window.isMaximized", [](Request& r) { answer_bool(r.reply, r.window.is_maximized()); }},
    {"shell:window.isMinimized", [](Request& r) { answer_bool(r.reply, r.window.is_minimized()); }},
    {"shell:window.isVisible", [](Request& r) { answer_bool(r.reply, r.window.is_visible()); }},
    {"shell:window.isFocused", [](Request& r) { r.reply.resolve(r.window.is_focused()); }},
    {"shell:window.title", [](Request& r) { r.reply.resolve(r.window.title()); }},
    {"shell:window.availableMonitors",
     [](Request& r) {
       answer_result<std::vector<Monitor>>(r.reply, r.window.available_monitors(), [](const std::vector<Monitor>& ms) {
         json out = json::array();
         for (const auto& m : ms) out.push_back(monitor_json(m));
         return out;
       });
     }},
    {"shell:window.setSize", [](Request& r) { set_size(r, false); }},
    {"shell:window.setMinSize", [](Request& r) { set_size(r, true); }},
    {"shell:window.center", [](Request& r) { answer_void(r.reply, r.window.center()); }},
    {"shell:window.startDragging", [](Request& r) { answer_void(r.reply, r.window.start_dragging()); }},
    {"shell:window.unmaximize", [](Request& r) { answer_void(r.reply, r.window.unmaximize()); }},
    {"shell:window.toggleMaximize",
     [](Request& r) {
       auto m = r.window.is_maximized();
       // A failed query counts as "not maximized", so the window is then maximized and the answer
       // reports that attempt, not the query's error.
       answer_void(r.reply, m && m.value() ? r.window.unmaximize() : r.window.maximize());
     }},
    {"shell:window.maximize", [](Request& r) { answer_void(r.reply, r.window.maximize()); }},
    {"shell:window.minimize", [](Request& r) { answer_void(r.reply, r.window.minimize()); }},
    {"shell:window.close", [](Request& r) { answer_void(r.reply, r.window.close()); }},
    {"shell:opener.openUrl",
     [](Request& r) {
       const auto& args = r.call.args;
       std::optional<std::string> with;
       // A missing or null "with" both mean that no program was named; any other value that is not
       // a string is rejected rather than ignored.
       if (args.contains("with") && !args["with"].is_null()) {
         if (!args["with"].is_string()) return r.reply.reject(invalid_arg("with", r.call.name));
         with = args["with"].get<std::string>();
       }
       const std::string url = args["url"].get<std::string>();  // checked before the permission
       // The string_view points into `with`, which stays alive until open_url has returned.
       answer_void(r.reply, r.app.open_url(url, with ? std::optional<std::string_view>(*with) : std::nullopt));
     }},
    {"shell:opener.revealItemInDir",
     [](Request& r) {
       const auto path = string_arg(r.call.args, "path");
       if (!path) return r.reply.reject(invalid_arg("path", r.call.name));
       answer_void(r.reply, r.app.reveal_item(*path));
     }},
    {"shell:process.restart", [](Request& r) { answer_void(r.reply, r.app.restart()); }},
    {"shell:process.exit",
     [](Request& r) {
       const auto& args = r.call.args;
       // Answered before the exit is requested, since the process may be on its way out
       // afterwards.
       r.reply.resolve(nullptr);
       // Anything but an integer code gives 0: a missing code, "3" and 2.5 all exit with status 0.
       r.app.exit(
           args.is_object() && args.contains("code") && args["code"].is_number_integer() ? args["code"].get<int>() : 0);
     }},
    {"shell:updater.check",
     [](Request& r) {
       Updater* updater = r.app.updater();
       if (!updater) return r.reply.reject("the updater is not available in this build");
       auto shared = std::make_shared<Reply>(std::move(r.reply));
       // There are three outcomes: a failed check rejects, no update resolves to null, and a found
       // update resolves to an object. In that object a missing date or body is sent as null, so
       // the keys are present either way.
       updater->check([shared](Result<std::optional<UpdateInfo>> result) {
         if (!result) return shared->reject(result.error());
         if (!result.value()) return shared->resolve(nullptr);
         const auto& u = *result.value();
         shared->resolve(json{{"currentVersion", u.current_version.to_string()},
                              {"version", u.version.to_string()},
                              {"date", u.date ? json(*u.date) : json()},
                              {"body", u.body ? json(*u.body) : json()},
                              {"rawJson", u.raw_json}});
       });
     }},
    {"shell:updater.download", updater_install},
    {"shell:updater.install", updater_install},
    {"shell:updater.downloadAndInstall", updater_install},
};

}  // namespace

// The span refers to a table with static storage, so it stays valid for the whole run.
std::span<const ShellService> shell_services() { return kServices; }

void serve_shell_call(const AppHandle& app, const Context& context, const ShellCall& call, Reply reply) {
  const std::string& name = call.name;
  std::string url;
  const bool opener_url = name == "shell:opener.openUrl";
  if (opener_url) {
    // The URL is read before the permission check because the check needs it. A call without a
    // string "url" is therefore rejected as invalid even where the service is not granted, and the
    // handler can read the argument without testing it again.
    const auto arg = string_arg(call.args, "url");
    if (!arg) return reply.reject(invalid_arg("url", name));
    url = *arg;
  }
  // Services other than openUrl pass a null URL.
  if (!is_call_allowed(context.permissions,
                       ServiceCall{call.window_label, call.origin, name, opener_url ? &url : nullptr})) {
    return reply.reject(not_allowed_message(name));
  }
  // Looked up only after the check, so a refused call gets the same answer whether or not its
  // window exists.
  auto window = app.window(call.window_label);
  if (!window) return reply.reject("window not found");
  const auto scale_factor = window->scale_factor();
  // If the scale cannot be read, 1.0 is used, and logical sizes are then taken as physical pixels.
  Request request{app, context, *window, call, scale_factor ? scale_factor.value() : 1.0, reply};
  for (const auto& service : kServices) {
    if (service.name == name) return service.serve(request);
  }
  // Reached only by a name that passed the permission check but has no entry in the table.
  reply.reject("unknown shell service " + name);
}

}  // namespace murtavine::shell
