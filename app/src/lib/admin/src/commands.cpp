// The administration commands: each decodes its arguments, holds the service lock over one
// request and answers the record, list or null.
#include "murtavine/app/admin/commands.hpp"

#include <span>

#include "murtavine/app/admin/endpoints.hpp"
#include "murtavine/app/dispatch/command.hpp"
#include "murtavine/app/dispatch/service_call.hpp"

namespace murtavine::app::admin {
namespace {

namespace arg = dispatch::arg;
using dispatch::Answer;
using dispatch::answer_of;
using dispatch::Args;
using dispatch::ArgSpec;
using dispatch::CommandContext;
using dispatch::CommandSpec;
using dispatch::lock_service;
using dispatch::sync_command;
using dispatch::with_service;

// The strings here are looked up again by name in the handlers, so a key has to be spelled the
// same in both places. The texts are required: leaving one out refuses the command before a
// request is sent.
constexpr ArgSpec kTokenArgs[] = {arg::text("accessToken")};
constexpr ArgSpec kUserArgs[] = {arg::text("accessToken"), arg::text("userId")};
constexpr ArgSpec kRoleArgs[] = {arg::text("accessToken"), arg::text("userId"), arg::text("role")};
constexpr ArgSpec kInviteCreateArgs[] = {arg::text("accessToken"), arg::text("email")};
constexpr ArgSpec kInviteArgs[] = {arg::text("accessToken"), arg::text("inviteId")};
// This is the order callers see in the command table, not the field order of
// WorkspaceEmailSetupRequest, which starts with the API key.
constexpr ArgSpec kEmailSaveArgs[] = {arg::text("accessToken"), arg::text("provider"), arg::text("senderName"),
                                      arg::text("fromAddress"), arg::text("apiKey")};

// with_service hands the callable the client and the token, and turns the Result it returns into
// the Answer. This callable needs no further argument, hence the empty capture.
Answer user_list(const CommandContext& ctx, const Args& args) {
  return with_service(ctx, args, [](auto& c, auto& t) { return list_admin_users(c, t); });
}
Answer user_update_role(const CommandContext& ctx, const Args& args) {
  // args is captured by reference, so the callable must run before this handler returns. The texts
  // pass on unchanged: role " admin " reaches the service with both spaces.
  return with_service(ctx, args, [&](auto& c, auto& t) {
    return update_admin_user_role(c, t, args.text("userId"), args.text("role"));
  });
}
Answer user_deactivate(const CommandContext& ctx, const Args& args) {
  return with_service(ctx, args, [&](auto& c, auto& t) { return deactivate_admin_user(c, t, args.text("userId")); });
}
Answer user_delete(const CommandContext& ctx, const Args& args) {
  // The endpoint returns Result<void>, which becomes a JSON null on success.
  return with_service(ctx, args, [&](auto& c, auto& t) { return delete_admin_user(c, t, args.text("userId")); });
}
Answer user_send_password_reset(const CommandContext& ctx, const Args& args) {
  return with_service(ctx, args,
                      [&](auto& c, auto& t) { return send_admin_password_reset(c, t, args.text("userId")); });
}
Answer invite_list(const CommandContext& ctx, const Args& args) {
  return with_service(ctx, args, [](auto& c, auto& t) { return list_admin_invites(c, t); });
}
Answer invite_create(const CommandContext& ctx, const Args& args) {
  return with_service(ctx, args, [&](auto& c, auto& t) { return create_admin_invite(c, t, args.text("email")); });
}
Answer invite_revoke(const CommandContext& ctx, const Args& args) {
  return with_service(ctx, args, [&](auto& c, auto& t) { return revoke_admin_invite(c, t, args.text("inviteId")); });
}
Answer email_setup_get(const CommandContext& ctx, const Args& args) {
  return with_service(ctx, args, [](auto& c, auto& t) { return get_email_setup(c, t); });
}

// The save takes the lock in a step of its own; the request body, API key included, lives only
// for that step.
Answer run_email_setup_save(const CommandContext& ctx, const std::string& token,
                            const WorkspaceEmailSetupRequest& request) {
  // A failed lock returns its error here, before anything is sent. On success the local service
  // stays alive until the request has finished and the answer is built.
  ASSIGN_OR_RETURN(auto service, lock_service(ctx));
  return answer_of(save_email_setup(service.client(), token, request));
}
Answer email_setup_save(const CommandContext& ctx, const Args& args) {
  // The braces fill the struct by position: key, address, provider, name. All four are strings, so
  // swapping two would still compile and could send the key under another field's name. The
  // temporary lives until the call returns.
  return run_email_setup_save(ctx, args.text("accessToken"),
                              WorkspaceEmailSetupRequest{args.text("apiKey"), args.text("fromAddress"),
                                                         args.text("provider"), args.text("senderName")});
}
Answer email_setup_verify(const CommandContext& ctx, const Args& args) {
  return with_service(ctx, args, [](auto& c, auto& t) { return verify_email_setup(c, t); });
}

// Each row ties a command name to its argument list and handler. A handler may only rely on keys
// from the list in its own row, so a new args.text call needs the matching ArgSpec as well.
constexpr CommandSpec kAdminCommands[] = {
    sync_command("murtavine_admin_user_list", kTokenArgs, user_list),
    sync_command("murtavine_admin_user_update_role", kRoleArgs, user_update_role),
    sync_command("murtavine_admin_user_deactivate", kUserArgs, user_deactivate),
    sync_command("murtavine_admin_user_delete", kUserArgs, user_delete),
    sync_command("murtavine_admin_user_send_password_reset", kUserArgs, user_send_password_reset),
    sync_command("murtavine_admin_invite_list", kTokenArgs, invite_list),
    sync_command("murtavine_admin_invite_create", kInviteCreateArgs, invite_create),
    sync_command("murtavine_admin_invite_revoke", kInviteArgs, invite_revoke),
    sync_command("murtavine_admin_email_setup_get", kTokenArgs, email_setup_get),
    sync_command("murtavine_admin_email_setup_save", kEmailSaveArgs, email_setup_save),
    sync_command("murtavine_admin_email_setup_verify", kTokenArgs, email_setup_verify),
};

}  // namespace

// The span points at a constant array with static storage, so it stays valid for the whole run and
// callers need not copy the rows.
std::span<const CommandSpec> commands() { return kAdminCommands; }

}  // namespace murtavine::app::admin
