// The rows of start-up, session and window.
#include "murtavine/app/session/commands.hpp"

#include <string>

#include "murtavine/app/dispatch/command.hpp"
#include "murtavine/app/dispatch/service_call.hpp"
#include "murtavine/app/session/credential_store.hpp"
#include "murtavine/app/session/endpoints.hpp"
#include "murtavine/app/session/window_state.hpp"
#include "murtavine/client/settings.hpp"

namespace murtavine::app::session {
namespace {

namespace arg = dispatch::arg;
using dispatch::Answer;
using dispatch::Args;
using dispatch::ArgSpec;
using dispatch::async_command;
using dispatch::CommandContext;
using dispatch::CommandSpec;
using dispatch::kNoArgs;
using dispatch::lock_service;
using dispatch::Responder;
using dispatch::sync_command;
using dispatch::with_service;
using dispatch::with_service_copy;

// Binds command names to handlers for the session, the stored token, the service address and the
// main window. Asynchronous handlers move their Responder into with_service_copy together with a
// callback that makes the service call; synchronous ones return an Answer directly. Arguments are
// read by name from Args, so the names in the ArgSpec arrays must match those the handlers ask
// for. The table at the end joins name, arguments and handler.
void health(CommandContext ctx, Args, Responder reply) {
  with_service_copy(ctx, std::move(reply), [](const ServiceClient& c) -> Answer {
    ASSIGN_OR_RETURN(auto h, health_check(c));
    return to_json(h);
  });
}

void auth_config(CommandContext ctx, Args, Responder reply) {
  with_service_copy(ctx, std::move(reply), [](const ServiceClient& c) { return get_auth_config(c); });
}

void login(CommandContext ctx, Args args, Responder reply) {
  // The request is built here and captured by value, so the callback refers to nothing in this
  // function's frame, whenever it runs.
  LoginRequest request{args.text("email"), args.text("password")};
  with_service_copy(ctx, std::move(reply), [request](const ServiceClient& c) { return auth_login(c, request); });
}

void register_user(CommandContext ctx, Args args, Responder reply) {
  // The values are positional and the first three are all texts: swapping the invite key and the
  // password would still compile.
  RegisterRequest request{args.text("email"), args.text("inviteKey"), args.text("password"), args.opt_text("fullName")};
  with_service_copy(ctx, std::move(reply), [request](const ServiceClient& c) { return auth_register(c, request); });
}

void refresh(CommandContext ctx, Args args, Responder reply) {
  RefreshTokenRequest request{args.text("refreshToken")};
  with_service_copy(ctx, std::move(reply), [request](const ServiceClient& c) { return auth_refresh(c, request); });
}

void logout(CommandContext ctx, Args args, Responder reply) {
  RefreshTokenRequest request{args.text("refreshToken")};
  with_service_copy(ctx, std::move(reply), [request](const ServiceClient& c) { return auth_logout(c, request); });
}

// The accessToken argument is not read here: args goes to with_service, and the callback receives
// the token as t. Capturing by reference suits this synchronous form, where the result is returned
// from the call itself.
Answer update_user(const CommandContext& ctx, const Args& args) {
  UpdateCurrentUserRequest request{args.opt_text("fullName")};
  return with_service(ctx, args,
                      [&](const ServiceClient& c, const std::string& t) { return update_current_user(c, t, request); });
}

Answer password(const CommandContext& ctx, const Args& args) {
  ChangePasswordRequest request{args.text("currentPassword"), args.text("newPassword")};
  return with_service(ctx, args,
                      [&](const ServiceClient& c, const std::string& t) { return change_password(c, t, request); });
}

Answer store_token(const CommandContext&, const Args& args) { return store_refresh_token(args.text("refreshToken")); }

Answer read_token(const CommandContext&, const Args&) {
  ASSIGN_OR_RETURN(auto token, read_refresh_token());
  // No stored token is a normal answer, null, which the caller can tell apart from an error and
  // from a text.
  if (!token) return nullptr;
  return nlohmann::ordered_json(*token);
}

Answer clear_token(const CommandContext&, const Args&) { return clear_refresh_token(); }

Answer set_base_url(const CommandContext& ctx, const Args& args) {
  // A failure to get the lock returns here, before the address argument is even read.
  ASSIGN_OR_RETURN(auto service, lock_service(ctx));
  // The lock stays held while the new client is built, so no request slips in between.
  ASSIGN_OR_RETURN(auto next, normalize_base_url(service.client(), args.text("baseUrl")));
  // Reached only when the new address was accepted; on an error the return above leaves the
  // current client in place.
  service.replace(std::move(next));
  return nullptr;
}

Answer save_window_state(const CommandContext& ctx, const Args&) {
  auto window = ctx.app().window(kMainWindowLabel);
  // A missing main window answers false, not an error. The same false comes back when saving
  // declines, for example for a window of 800 x 600, which is under the 900 x 640 minimum.
  if (!window) return nlohmann::ordered_json(false);
  return nlohmann::ordered_json(save_main_window_state(ctx.app(), read_main_window_state(*window)));
}

Answer restore_window_state(const CommandContext& ctx, const Args&) {
  return nlohmann::ordered_json(restore_main_window_state(ctx.app()));
}

// Only flips the process-wide flag; no geometry is read or written here. The choice is not stored,
// so the flag is true again at the next start.
Answer set_persistence(const CommandContext&, const Args& args) {
  window_state_persistence().store(args.boolean("enabled"));
  return nullptr;
}

constexpr ArgSpec kLoginArgs[] = {arg::text("email"), arg::text("password")};
constexpr ArgSpec kRegisterArgs[] = {arg::text("email"), arg::text("inviteKey"), arg::text("password"),
                                     arg::opt_text("fullName")};
// Shared by the refresh, logout and store commands, so renaming the argument changes all three.
constexpr ArgSpec kRefreshTokenArgs[] = {arg::text("refreshToken")};
// accessToken is declared although update_user never reads it by name; it is there for
// with_service.
constexpr ArgSpec kUpdateUserArgs[] = {arg::text("accessToken"), arg::opt_text("fullName")};
constexpr ArgSpec kPasswordArgs[] = {arg::text("accessToken"), arg::text("currentPassword"), arg::text("newPassword")};
constexpr ArgSpec kBaseUrlArgs[] = {arg::text("baseUrl")};
constexpr ArgSpec kPersistenceArgs[] = {arg::boolean("enabled")};

// Each row must pair a handler with the array that declares what it reads, and the async or sync
// form must fit the handler's signature.
constexpr CommandSpec kSessionCommands[] = {
    async_command("murtavine_health", kNoArgs, health),
    async_command("murtavine_auth_config", kNoArgs, auth_config),
    async_command("murtavine_auth_login", kLoginArgs, login),
    async_command("murtavine_auth_register", kRegisterArgs, register_user),
    async_command("murtavine_auth_refresh", kRefreshTokenArgs, refresh),
    async_command("murtavine_auth_logout", kRefreshTokenArgs, logout),
    sync_command("murtavine_auth_update_current_user", kUpdateUserArgs, update_user),
    sync_command("murtavine_auth_change_password", kPasswordArgs, password),
    sync_command("murtavine_auth_store_refresh_token", kRefreshTokenArgs, store_token),
    sync_command("murtavine_auth_read_refresh_token", kNoArgs, read_token),
    sync_command("murtavine_auth_clear_refresh_token", kNoArgs, clear_token),
    sync_command("murtavine_set_base_url", kBaseUrlArgs, set_base_url),
    sync_command("murtavine_save_main_window_state", kNoArgs, save_window_state),
    sync_command("murtavine_restore_main_window_state", kNoArgs, restore_window_state),
    sync_command("murtavine_set_main_window_state_persistence", kPersistenceArgs, set_persistence),
};

}  // namespace

// The span views a constant array with static storage, so it stays valid for the whole run and
// callers need not copy the rows.
std::span<const CommandSpec> commands() { return kSessionCommands; }

}  // namespace murtavine::app::session
