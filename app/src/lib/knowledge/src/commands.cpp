/*
 * Connects the page's knowledge commands to the endpoint functions. For each command there is a
 * list of argument specs and a small handler, and kKnowledgeCommands joins the two under the name
 * the page calls. A handler reads its arguments by the same names the specs declare, and passes
 * with_service a lambda that receives the client and token and returns the endpoint's Result.
 * Where the endpoint takes a request record, the handler builds it before calling with_service.
 * Handlers keep no state between calls.
 */
#include "murtavine/app/knowledge/commands.hpp"

#include <string>
#include <utility>

#include "murtavine/app/dispatch/service_call.hpp"
#include "murtavine/app/knowledge/endpoints.hpp"

namespace murtavine::app::knowledge {
namespace arg = dispatch::arg;
using dispatch::Answer;
using dispatch::Args;
using dispatch::ArgSpec;
using dispatch::CommandContext;
using dispatch::CommandSpec;
using dispatch::sync_command;
using dispatch::with_service;

namespace {

// ---- tree and documents ----------------------------------------------------------------------

constexpr ArgSpec kTreeArgs[] = {arg::text("accessToken"), arg::text("path"), arg::opt_u32("depth")};
// The depth falls back to kDefaultTreeDepth only when it is absent: no depth asks for 1, while a
// given 0 is passed on as 0.
Answer tree(const CommandContext& ctx, const Args& a) {
  // The lambda captures by reference, as in the other handlers. It uses the arguments and, in some
  // handlers, a local request record, so it must not be kept and run after the handler has
  // returned.
  return with_service(ctx, a, [&](const ServiceClient& client, const std::string& token) {
    return knowledge_tree(client, token, a.text("path"), a.opt_u32("depth").value_or(kDefaultTreeDepth));
  });
}

// Every spec list here starts with accessToken, yet no handler reads it by name; they use the
// token that with_service gives the lambda.
constexpr ArgSpec kReadArgs[] = {arg::text("accessToken"), arg::text("path")};
Answer read_document(const CommandContext& ctx, const Args& a) {
  return with_service(ctx, a, [&](const ServiceClient& client, const std::string& token) {
    return read_document_by_path(client, token, a.text("path"));
  });
}

// The names must match the strings used in the handler exactly. The compiler does not compare
// them, so a renamed argument has to be changed in both places.
constexpr ArgSpec kUpdateArgs[] = {
    arg::text("accessToken"),        arg::text("path"),      arg::text("content"), arg::text("revision"),
    arg::opt_json_value("metadata"), arg::opt_text("origin")};
Answer update_content(const CommandContext& ctx, const Args& a) {
  // Filled by position in the order of the struct's fields: content, revision, metadata, origin.
  // The path is left out because it goes to the endpoint as its own argument.
  KnowledgeDocumentUpdateRequest body{a.text("content"), a.text("revision"), a.opt_json_value("metadata"),
                                      a.opt_text("origin")};
  // The optional metadata and origin are handed on unset when the page did not give them; no
  // default is put in here.
  return with_service(ctx, a, [&](const ServiceClient& client, const std::string& token) {
    return update_document_content(client, token, a.text("path"), body);
  });
}

constexpr ArgSpec kLiveSyncArgs[] = {arg::text("accessToken"), arg::text("path"), arg::boolean("enabled")};
Answer live_sync(const CommandContext& ctx, const Args& a) {
  return with_service(ctx, a, [&](const ServiceClient& client, const std::string& token) {
    // The flag is passed as a bare bool, so this handler builds no request record.
    return toggle_document_live_sync(client, token, a.text("path"), a.boolean("enabled"));
  });
}

constexpr ArgSpec kHandoffArgs[] = {arg::text("accessToken"), arg::text("path"), arg::opt_text("syncRootHtml")};
Answer handoff(const CommandContext& ctx, const Args& a) {
  // Here the path goes into the request record, so the endpoint call below has no path argument.
  KnowledgeDocumentBrainHandoffRequest body{a.text("path"), a.opt_text("syncRootHtml")};
  return with_service(ctx, a, [&](const ServiceClient& client, const std::string& token) {
    return brain_handoff(client, token, body);
  });
}

// ---- folders ---------------------------------------------------------------------------------

constexpr ArgSpec kTokenArgs[] = {arg::text("accessToken")};
// kTokenArgs is shared with pins_list. An argument added for one of them would be added for the
// other too, so give the command its own list instead.
Answer folders(const CommandContext& ctx, const Args& a) {
  return with_service(ctx, a, [&](const ServiceClient& client, const std::string& token) {
    return list_knowledge_folders(client, token);
  });
}

constexpr ArgSpec kFolderCreateArgs[] = {arg::text("accessToken"), arg::text("name"),
                                         arg::list_of<KnowledgeFolderMemberInput>("members")};
Answer folder_create(const CommandContext& ctx, const Args& a) {
  // The type read here must be the same vector of elements that list_of declares for "members" in
  // the spec above.
  KnowledgeFolderCreateRequest body{a.text("name"), a.record<std::vector<KnowledgeFolderMemberInput>>("members")};
  return with_service(ctx, a, [&](const ServiceClient& client, const std::string& token) {
    return create_knowledge_folder(client, token, body);
  });
}

constexpr ArgSpec kFolderUpdateArgs[] = {arg::text("accessToken"), arg::text("folderId"), arg::text("name")};
Answer folder_update(const CommandContext& ctx, const Args& a) {
  return with_service(ctx, a, [&](const ServiceClient& client, const std::string& token) {
    return update_knowledge_folder(client, token, a.text("folderId"), a.text("name"));
  });
}

constexpr ArgSpec kFolderDeleteArgs[] = {arg::text("accessToken"), arg::text("folderId")};
Answer folder_delete(const CommandContext& ctx, const Args& a) {
  return with_service(ctx, a, [&](const ServiceClient& client, const std::string& token) {
    // The endpoint gives Result<void>, so a successful delete has no record to send back, unlike
    // create and update, which return the folder.
    return delete_knowledge_folder(client, token, a.text("folderId"));
  });
}

constexpr ArgSpec kMemberUpdateArgs[] = {arg::text("accessToken"), arg::text("folderId"), arg::text("userId"),
                                         arg::text("role")};
Answer member_update(const CommandContext& ctx, const Args& a) {
  return with_service(ctx, a, [&](const ServiceClient& client, const std::string& token) {
    // The endpoint takes these texts by position as folder, user, role. All have the same type, so
    // a swap would compile and reach the service with the wrong values.
    return update_folder_member(client, token, a.text("folderId"), a.text("userId"), a.text("role"));
  });
}

constexpr ArgSpec kMemberAddArgs[] = {arg::text("accessToken"), arg::text("folderId"), arg::text("email"),
                                      arg::text("role")};
Answer member_add(const CommandContext& ctx, const Args& a) {
  return with_service(ctx, a, [&](const ServiceClient& client, const std::string& token) {
    // Same shape as the member update, but the second text is an email and not a user id.
    return add_folder_member_by_email(client, token, a.text("folderId"), a.text("email"), a.text("role"));
  });
}

constexpr ArgSpec kMemberDeleteArgs[] = {arg::text("accessToken"), arg::text("folderId"), arg::text("userId")};
Answer member_delete(const CommandContext& ctx, const Args& a) {
  return with_service(ctx, a, [&](const ServiceClient& client, const std::string& token) {
    // Needs the folder id as well as the user id: it deletes one membership, while folder_delete
    // takes the folder id alone.
    return delete_folder_member(client, token, a.text("folderId"), a.text("userId"));
  });
}

// ---- file drops ------------------------------------------------------------------------------

constexpr ArgSpec kCreateDropArgs[] = {arg::text("accessToken"),
                                       arg::list_of<FileDropUploadFile>("files"),
                                       arg::text("scope"),
                                       arg::opt_text("destinationPath"),
                                       arg::opt_text("instructions"),
                                       arg::opt_text("idempotencyKey")};
Answer create_drop(const CommandContext& ctx, const Args& a) {
  // The order follows FileDropRequest: files, scope, destination path, instructions, idempotency
  // key. The last three are all optional texts, so a mix-up would not be caught by the compiler.
  FileDropRequest request{a.record<std::vector<FileDropUploadFile>>("files"), a.text("scope"),
                          a.opt_text("destinationPath"), a.opt_text("instructions"), a.opt_text("idempotencyKey")};
  return with_service(ctx, a, [&](const ServiceClient& client, const std::string& token) {
    // The lambda refers to the request instead of copying it, which matters because it holds the
    // full bytes of the files.
    return create_file_drop(client, token, request);
  });
}

constexpr ArgSpec kDropStatusArgs[] = {arg::text("accessToken"), arg::text("batchId")};
Answer drop_status(const CommandContext& ctx, const Args& a) {
  return with_service(ctx, a, [&](const ServiceClient& client, const std::string& token) {
    // The batch id is the batch_id of the FileDropBatch that create_drop answers with.
    return get_file_drop_status(client, token, a.text("batchId"));
  });
}

// ---- pinned applications ---------------------------------------------------------------------

Answer pins_list(const CommandContext& ctx, const Args& a) {
  // Declares no spec list of its own; its table row uses kTokenArgs.
  return with_service(ctx, a, [&](const ServiceClient& client, const std::string& token) {
    return list_pinned_applications(client, token);
  });
}

constexpr ArgSpec kPinUpsertArgs[] = {arg::text("accessToken"), arg::opt_text("documentId"), arg::text("path"),
                                      arg::text("title"),       arg::text("icon"),           arg::opt_i64("position")};
Answer pins_upsert(const CommandContext& ctx, const Args& a) {
  // The position is passed on as an optional, with no value_or as in the tree command, so a
  // left-out position is not turned into 0.
  PinnedApplicationUpsertRequest body{a.opt_text("documentId"), a.text("path"), a.text("title"), a.text("icon"),
                                      a.opt_i64("position")};
  return with_service(ctx, a, [&](const ServiceClient& client, const std::string& token) {
    return upsert_pinned_application(client, token, body);
  });
}

constexpr ArgSpec kPinDeleteArgs[] = {arg::text("accessToken"), arg::text("id")};
Answer pins_delete(const CommandContext& ctx, const Args& a) {
  return with_service(ctx, a, [&](const ServiceClient& client, const std::string& token) {
    // This is the pin's own id, not the documentId, which is optional on a pin. Deleting a pin
    // that is already gone counts as success.
    return delete_pinned_application(client, token, a.text("id"));
  });
}

// Each row joins a command name, its spec list and its handler. A row with the wrong spec list can
// still compile, so check all three together when adding one. The names are what callers ask for,
// so renaming one breaks them.
constexpr CommandSpec kKnowledgeCommands[] = {
    sync_command("murtavine_knowledge_tree", kTreeArgs, tree),
    sync_command("murtavine_read_document_by_path", kReadArgs, read_document),
    sync_command("murtavine_knowledge_document_update_content", kUpdateArgs, update_content),
    sync_command("murtavine_knowledge_document_toggle_live_sync", kLiveSyncArgs, live_sync),
    sync_command("murtavine_knowledge_document_brain_handoff", kHandoffArgs, handoff),
    sync_command("murtavine_knowledge_folders", kTokenArgs, folders),
    sync_command("murtavine_knowledge_folder_create", kFolderCreateArgs, folder_create),
    sync_command("murtavine_knowledge_folder_update", kFolderUpdateArgs, folder_update),
    sync_command("murtavine_knowledge_folder_delete", kFolderDeleteArgs, folder_delete),
    sync_command("murtavine_knowledge_folder_member_update", kMemberUpdateArgs, member_update),
    sync_command("murtavine_knowledge_folder_member_add_by_email", kMemberAddArgs, member_add),
    sync_command("murtavine_knowledge_folder_member_delete", kMemberDeleteArgs, member_delete),
    sync_command("murtavine_create_file_drop", kCreateDropArgs, create_drop),
    sync_command("murtavine_file_drop_status", kDropStatusArgs, drop_status),
    sync_command("murtavine_pinned_apps_list", kTokenArgs, pins_list),
    sync_command("murtavine_pinned_apps_upsert", kPinUpsertArgs, pins_upsert),
    sync_command("murtavine_pinned_apps_delete", kPinDeleteArgs, pins_delete),
};

}  // namespace

// The span takes its length from the array, so a new row is included without a change here. The
// array has static storage, so the span stays valid after the call.
std::span<const CommandSpec> commands() { return kKnowledgeCommands; }

}  // namespace murtavine::app::knowledge
