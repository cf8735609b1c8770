// Chat projects, conversations, attachments, partial-answer recovery and agent runs: all
// synchronous service commands (decode, lock the service, one request, answer).
#include "murtavine/app/chat/commands.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "murtavine/app/dispatch/service_call.hpp"
#include "murtavine/app/chat/endpoints.hpp"
#include "murtavine/app/chat/records.hpp"

namespace murtavine::app::chat {
namespace {

namespace arg = dispatch::arg;
using dispatch::Answer;
using dispatch::Args;
using dispatch::ArgSpec;
using dispatch::CommandContext;
using dispatch::CommandSpec;
using dispatch::sync_command;
using dispatch::with_service;

// Shared by the two list commands, which need nothing beyond the token.
constexpr ArgSpec kTokenOnly[] = {arg::text("accessToken")};

// ---- projects -----------------------------------------------------------------------------------

Answer project_list(const CommandContext& ctx, const Args& args) {
  // The callback receives the client and the token from with_service, so the handlers in this file
  // never read "accessToken" themselves.
  return with_service(ctx, args,
                      [&](const ServiceClient& c, const std::string& t) { return list_chat_projects(c, t); });
}

// The names here must match the strings the handler passes to args.text; the compiler does not
// compare them.
constexpr ArgSpec kProjectCreateArgs[] = {arg::text("accessToken"), arg::text("name")};
Answer project_create(const CommandContext& ctx, const Args& args) {
  // The callback captures by reference, which works because it runs before the handler returns.
  // This holds for the other handlers too, and a deferred call would outlive args and any local
  // request.
  return with_service(ctx, args, [&](const ServiceClient& c, const std::string& t) {
    return create_chat_project(c, t, args.text("name"));
  });
}

// Both values are required, so a rename cannot be asked for without a name.
constexpr ArgSpec kProjectUpdateArgs[] = {arg::text("accessToken"), arg::text("projectId"), arg::text("name")};
Answer project_update(const CommandContext& ctx, const Args& args) {
  // The id is passed on as it came; checking and encoding happen in the endpoint function, whose
  // error becomes the answer.
  return with_service(ctx, args, [&](const ServiceClient& c, const std::string& t) {
    return update_chat_project(c, t, args.text("projectId"), args.text("name"));
  });
}

constexpr ArgSpec kProjectDeleteArgs[] = {arg::text("accessToken"), arg::text("projectId")};
Answer project_delete(const CommandContext& ctx, const Args& args) {
  // The endpoint returns Result<void> here, so with_service has to turn a success without a value
  // into an answer.
  return with_service(ctx, args, [&](const ServiceClient& c, const std::string& t) {
    return delete_chat_project(c, t, args.text("projectId"));
  });
}

// ---- conversations ------------------------------------------------------------------------------

Answer conversation_list(const CommandContext& ctx, const Args& args) {
  // The result is one record holding the summaries, not a bare list as for projects.
  return with_service(ctx, args,
                      [&](const ServiceClient& c, const std::string& t) { return list_chat_conversations(c, t); });
}

// Only the token and the message are required. Attachments are declared as a list of tagged
// references, so each element is read through the ChatAttachmentRef codec.
constexpr ArgSpec kConversationCreateArgs[] = {
    arg::text("accessToken"),   arg::text("message"),
    arg::opt_text("title"),     arg::opt_list_of<ChatAttachmentRef>("attachments"),
    arg::opt_text("projectId"), arg::opt_text("scopedMurtavinePath")};
Answer conversation_create(const CommandContext& ctx, const Args& args) {
  // Filled before with_service is entered, so the callback only has to send it. Argument names are
  // camelCase while the request fields are snake_case, and this block is where one is mapped to
  // the other.
  ChatConversationCreateRequest request;
  request.title = args.opt_text("title");
  request.message = args.text("message");
  // The type asked for must be the vector of the element type declared in the argument table. The
  // result stays optional, so a missing list is kept apart from an empty one.
  request.attachments = args.opt_record<std::vector<ChatAttachmentRef>>("attachments");
  request.project_id = args.opt_text("projectId");
  request.scoped_murtavine_path = args.opt_text("scopedMurtavinePath");
  return with_service(
      ctx, args, [&](const ServiceClient& c, const std::string& t) { return create_chat_conversation(c, t, request); });
}

// Used by both the get and the delete command; a change to this table changes the arguments of
// both.
constexpr ArgSpec kConversationIdArgs[] = {arg::text("accessToken"), arg::text("conversationId")};
Answer conversation_get(const CommandContext& ctx, const Args& args) {
  return with_service(ctx, args, [&](const ServiceClient& c, const std::string& t) {
    return get_chat_conversation(c, t, args.text("conversationId"));
  });
}

// The flag exists beside projectId because an empty optional alone cannot tell "leave the project
// as it is" from "set it to nothing".
constexpr ArgSpec kConversationUpdateArgs[] = {arg::text("accessToken"), arg::text("conversationId"),
                                               arg::opt_text("projectId"), arg::opt_boolean("setProjectId"),
                                               arg::opt_text("title")};
// Collects the changes into a request and keeps the conversation id out of it, since the id
// belongs to the path. With projectId "p1" and no flag, set_project_id becomes true; with "p1" and
// a false flag it stays false; with a true flag and no projectId it is true while project_id is
// empty.
Answer conversation_update(const CommandContext& ctx, const Args& args) {
  ChatConversationUpdateRequest request;
  request.project_id = args.opt_text("projectId");
  // Without an explicit flag, giving a project id is what asks for the move.
  request.set_project_id = args.opt_boolean("setProjectId").value_or(request.project_id.has_value());
  // An absent title stays empty in the request, which is how an update that leaves the title alone
  // is expressed.
  request.title = args.opt_text("title");
  return with_service(ctx, args, [&](const ServiceClient& c, const std::string& t) {
    return update_chat_conversation(c, t, args.text("conversationId"), request);
  });
}

Answer conversation_delete(const CommandContext& ctx, const Args& args) {
  // Takes the same arguments as conversation_get; only the endpoint called differs.
  return with_service(ctx, args, [&](const ServiceClient& c, const std::string& t) {
    return delete_chat_conversation(c, t, args.text("conversationId"));
  });
}

// The message is required even when attachments are given.
constexpr ArgSpec kMessageAppendArgs[] = {arg::text("accessToken"), arg::text("conversationId"), arg::text("message"),
                                          arg::opt_list_of<ChatAttachmentRef>("attachments")};
// Copies the message and the optional references into the request, then sends them to the
// conversation named in the arguments. The answer is the updated conversation, so the caller need
// not fetch it again.
Answer message_append(const CommandContext& ctx, const Args& args) {
  ChatMessageAppendRequest request;
  request.message = args.text("message");
  request.attachments = args.opt_record<std::vector<ChatAttachmentRef>>("attachments");
  return with_service(ctx, args, [&](const ServiceClient& c, const std::string& t) {
    return append_chat_message(c, t, args.text("conversationId"), request);
  });
}

// ---- partial-answer recovery --------------------------------------------------------------------

constexpr ArgSpec kRecoveryStatusArgs[] = {arg::text("accessToken"), arg::text("conversationId"), arg::text("turnId")};
// Only asks about the turn; the command that posts the client's observations is partial_recover.
Answer partial_recovery_status(const CommandContext& ctx, const Args& args) {
  return with_service(ctx, args, [&](const ServiceClient& c, const std::string& t) {
    return get_chat_partial_recovery_status(c, t, args.text("conversationId"), args.text("turnId"));
  });
}

// The payload is one nested record, while the two ids stay separate arguments because they form
// the request path.
constexpr ArgSpec kRecoverArgs[] = {arg::text("accessToken"), arg::text("conversationId"), arg::text("turnId"),
                                    arg::record_of<ChatPartialRecoveryRequest>("payload")};
Answer partial_recover(const CommandContext& ctx, const Args& args) {
  return with_service(ctx, args, [&](const ServiceClient& c, const std::string& t) {
    // The record type named here must be the one declared for "payload" in the table above, as the
    // lookup is by name and type.
    return recover_chat_partial(c, t, args.text("conversationId"), args.text("turnId"),
                                args.record<ChatPartialRecoveryRequest>("payload"));
  });
}

// ---- attachments --------------------------------------------------------------------------------

constexpr ArgSpec kUploadArgs[] = {arg::text("accessToken"), arg::record_of<ChatAttachmentUploadFile>("file")};
// The file arrives as a record with its bytes in memory, so the whole content is held while the
// multipart body is built from it.
Answer attachment_upload(const CommandContext& ctx, const Args& args) {
  return with_service(ctx, args, [&](const ServiceClient& c, const std::string& t) {
    return upload_chat_attachment(c, t, args.record<ChatAttachmentUploadFile>("file"));
  });
}

// Takes the full tagged reference rather than an id, because the endpoint writes it back out as
// the request body.
constexpr ArgSpec kAttachmentDeleteArgs[] = {arg::text("accessToken"), arg::record_of<ChatAttachmentRef>("attachment")};
Answer attachment_delete(const CommandContext& ctx, const Args& args) {
  // A reference returned by attachment_upload has the type expected here, since both use
  // ChatAttachmentRef.
  return with_service(ctx, args, [&](const ServiceClient& c, const std::string& t) {
    return delete_chat_attachment(c, t, args.record<ChatAttachmentRef>("attachment"));
  });
}

// ---- agent runs ---------------------------------------------------------------------------------

constexpr ArgSpec kAgentRunCreateArgs[] = {arg::text("accessToken"), arg::text("task"),
                                           arg::opt_text("scopedMurtavinePath")};
Answer agent_run_create(const CommandContext& ctx, const Args& args) {
  // Initialised by position, so the order must follow the fields of AgentRunCreateRequest: task
  // first, then the optional path. The mode is not an argument of this command.
  const AgentRunCreateRequest request{args.text("task"), args.opt_text("scopedMurtavinePath")};
  return with_service(ctx, args,
                      [&](const ServiceClient& c, const std::string& t) { return create_agent_run(c, t, request); });
}

constexpr ArgSpec kAgentRunGetArgs[] = {arg::text("accessToken"), arg::text("runId")};
// Makes a single request for the run and returns it as it stands; there is no waiting or repeating
// here, so following a run to its end takes further calls.
Answer agent_run_get(const CommandContext& ctx, const Args& args) {
  return with_service(
      ctx, args, [&](const ServiceClient& c, const std::string& t) { return get_agent_run(c, t, args.text("runId")); });
}

// Each row ties a public command name to its argument table and handler. A handler that is missing
// from this array cannot be reached through commands(), and a row paired with the wrong table
// would declare arguments other than those its handler reads.
constexpr CommandSpec kChatCommands[] = {
    sync_command("murtavine_chat_project_list", kTokenOnly, project_list),
    sync_command("murtavine_chat_project_create", kProjectCreateArgs, project_create),
    sync_command("murtavine_chat_project_update", kProjectUpdateArgs, project_update),
    sync_command("murtavine_chat_project_delete", kProjectDeleteArgs, project_delete),
    sync_command("murtavine_chat_conversation_list", kTokenOnly, conversation_list),
    sync_command("murtavine_chat_conversation_create", kConversationCreateArgs, conversation_create),
    sync_command("murtavine_chat_conversation_get", kConversationIdArgs, conversation_get),
    sync_command("murtavine_chat_conversation_update", kConversationUpdateArgs, conversation_update),
    sync_command("murtavine_chat_conversation_delete", kConversationIdArgs, conversation_delete),
    sync_command("murtavine_chat_message_append", kMessageAppendArgs, message_append),
    sync_command("murtavine_chat_partial_recovery_status", kRecoveryStatusArgs, partial_recovery_status),
    sync_command("murtavine_chat_partial_recover", kRecoverArgs, partial_recover),
    sync_command("murtavine_chat_attachment_upload", kUploadArgs, attachment_upload),
    sync_command("murtavine_chat_attachment_delete", kAttachmentDeleteArgs, attachment_delete),
    sync_command("murtavine_agent_run_create", kAgentRunCreateArgs, agent_run_create),
    sync_command("murtavine_agent_run_get", kAgentRunGetArgs, agent_run_get),
};

}  // namespace

// The span points at an array with static storage, so callers may keep it for the life of the
// program.
std::span<const CommandSpec> commands() { return kChatCommands; }

}  // namespace murtavine::app::chat
