/*
 * Turns each chat or agent-run operation into a request and a typed result. Control runs in a
 * fixed order: the path helpers check the ids, a writer makes the JSON body, and request_value or
 * request_discard sends it and deals with the answer. An error at any step returns at once, so a
 * refused id costs no request. The upload is the exception, as it builds a multipart body and
 * handles the raw response itself.
 */
#include "murtavine/app/chat/endpoints.hpp"

#include <string>
#include <utility>

#include "murtavine/client/endpoint.hpp"
#include "murtavine/client/multipart.hpp"
#include "murtavine/client/paths.hpp"
#include "murtavine/client/record.hpp"

namespace murtavine::app::chat {
namespace {

// The base paths carry no trailing slash, because the path helpers add "/" before the id.
constexpr std::string_view kChatProjects = "/chat-projects";
constexpr std::string_view kChatConversations = "/chat-conversations";
constexpr std::string_view kChatUploads = "/chat/uploads";
constexpr std::string_view kAgentRuns = "/agent-runs";
constexpr std::string_view kUploadPartName = "file";

// Turns a read failure into a backend error whose text is the prefix followed by the reader's
// message. Only the upload uses it, since request_value already decodes for the other calls.
template <class T>
Result<T> decode_as(const nlohmann::json& value, std::string_view prefix = kInvalidIntegrationJson) {
  ASSIGN_OR_RETURN(auto decoded, read_value<T>(value),
                   [prefix](const ReadError& e) { return backend_error(std::string(prefix) + e.message); });
  return decoded;
}

// "/chat-conversations/{id}" + suffix, the id checked and encoded.
Result<std::string> conversation_path(std::string_view conversation_id, std::string_view suffix = {}) {
  // The suffix is appended as given, so any id inside it must be encoded beforehand. Id "c1" with
  // "/messages" gives "/chat-conversations/c1/messages"; without a suffix the path ends at the id.
  ASSIGN_OR_RETURN(auto id, path_id(conversation_id));
  return std::string(kChatConversations) + "/" + id + std::string(suffix);
}

// Encodes the turn id here because conversation_path leaves its suffix untouched. "c1", "t1" and
// "/recover-partial" give "/chat-conversations/c1/turns/t1/recover-partial". When both ids are
// bad, the error for the turn id is the one reported.
Result<std::string> turn_path(std::string_view conversation_id, std::string_view turn_id, std::string_view suffix) {
  ASSIGN_OR_RETURN(auto turn, path_id(turn_id));
  return conversation_path(conversation_id, "/turns/" + turn + std::string(suffix));
}

// Gives "/chat-projects/p1" for "p1", or the error from path_id.
Result<std::string> project_path(std::string_view project_id) {
  ASSIGN_OR_RETURN(auto id, path_id(project_id));
  return std::string(kChatProjects) + "/" + id;
}

// Shared by create and rename, so both send the same shape, such as {"name":"Work"}. The name is
// not checked here, and an empty one is sent as it is.
nlohmann::ordered_json name_body(std::string_view name) {
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["name"] = std::string(name);
  return body;
}

}  // namespace

Result<std::vector<ChatProject>> list_chat_projects(const ServiceClient& client, std::string_view token) {
  // A vector is a valid target for request_value, so no list record is needed.
  return request_value<std::vector<ChatProject>>(client, HttpMethod::kGet, kChatProjects, token);
}

// Uses the path as it comes, so callers must pass one whose id is already encoded, as
// update_chat_project does through project_path.
Result<ChatProject> request_chat_project(const ServiceClient& client, HttpMethod method, std::string_view path,
                                         std::string_view token, const nlohmann::ordered_json& body) {
  return request_value<ChatProject>(client, method, path, token, JsonBody(body));
}

Result<ChatProject> create_chat_project(const ServiceClient& client, std::string_view token, std::string_view name) {
  // Posts to the collection path; there is no id to check.
  return request_chat_project(client, HttpMethod::kPost, kChatProjects, token, name_body(name));
}

Result<ChatProject> update_chat_project(const ServiceClient& client, std::string_view token,
                                        std::string_view project_id, std::string_view name) {
  // Must come before the request: on a refused id this returns the error, and path is never used.
  ASSIGN_OR_RETURN(auto path, project_path(project_id));
  return request_chat_project(client, HttpMethod::kPatch, path, token, name_body(name));
}

Result<void> delete_chat_project(const ServiceClient& client, std::string_view token, std::string_view project_id) {
  ASSIGN_OR_RETURN(auto path, project_path(project_id));
  // No record type is named, so the body of a successful answer is not decoded.
  return request_discard(client, HttpMethod::kDelete, path, token);
}

Result<ChatConversationList> list_chat_conversations(const ServiceClient& client, std::string_view token) {
  return request_value<ChatConversationList>(client, HttpMethod::kGet, kChatConversations, token);
}

Result<ChatConversation> create_chat_conversation(const ServiceClient& client, std::string_view token,
                                                  const ChatConversationCreateRequest& request) {
  // write_create_request writes absent optional values as null, so the service sees every key.
  return request_value<ChatConversation>(client, HttpMethod::kPost, kChatConversations, token,
                                         JsonBody(write_create_request(request)));
}

Result<ChatConversation> get_chat_conversation(const ServiceClient& client, std::string_view token,
                                               std::string_view conversation_id) {
  ASSIGN_OR_RETURN(auto path, conversation_path(conversation_id));
  return request_value<ChatConversation>(client, HttpMethod::kGet, path, token);
}

Result<ChatConversation> update_chat_conversation(const ServiceClient& client, std::string_view token,
                                                  std::string_view conversation_id,
                                                  const ChatConversationUpdateRequest& request) {
  // The id goes only into the path; the body holds just the changes.
  ASSIGN_OR_RETURN(auto path, conversation_path(conversation_id));
  return request_value<ChatConversation>(client, HttpMethod::kPatch, path, token,
                                         JsonBody(write_update_request(request)));
}

Result<void> delete_chat_conversation(const ServiceClient& client, std::string_view token,
                                      std::string_view conversation_id) {
  ASSIGN_OR_RETURN(auto path, conversation_path(conversation_id));
  return request_discard(client, HttpMethod::kDelete, path, token);
}

Result<ChatConversation> append_chat_message(const ServiceClient& client, std::string_view token,
                                             std::string_view conversation_id,
                                             const ChatMessageAppendRequest& request) {
  // The fixed suffix selects the conversation's message collection, and the checked id sits in
  // front of it.
  ASSIGN_OR_RETURN(auto path, conversation_path(conversation_id, "/messages"));
  return request_value<ChatConversation>(client, HttpMethod::kPost, path, token,
                                         JsonBody(write_append_request(request)));
}

Result<ChatPartialRecoveryResponse> get_chat_partial_recovery_status(const ServiceClient& client,
                                                                     std::string_view token,
                                                                     std::string_view conversation_id,
                                                                     std::string_view turn_id) {
  // Differs from recover_chat_partial in the suffix and the method: this one is a GET without a
  // body.
  ASSIGN_OR_RETURN(auto path, turn_path(conversation_id, turn_id, "/recover-partial-status"));
  return request_value<ChatPartialRecoveryResponse>(client, HttpMethod::kGet, path, token);
}

Result<ChatPartialRecoveryResponse> recover_chat_partial(const ServiceClient& client, std::string_view token,
                                                         std::string_view conversation_id, std::string_view turn_id,
                                                         const ChatPartialRecoveryRequest& request) {
  ASSIGN_OR_RETURN(auto path, turn_path(conversation_id, turn_id, "/recover-partial"));
  // The body comes from the request's record table, the same one that reads the command's
  // "payload", so field names agree on both sides.
  return request_value<ChatPartialRecoveryResponse>(client, HttpMethod::kPost, path, token,
                                                    JsonBody(write_value(request)));
}

// Builds the body from its arguments alone, which makes the output repeatable for a fixed
// boundary. The closing boundary must come last, so a further part would have to be added before
// finish_multipart.
std::string chat_attachment_upload_body(std::string_view boundary, const ChatAttachmentUploadFile& file) {
  std::string body;
  add_multipart_file(body, boundary, kUploadPartName, file.name, file.content_type,
                     std::span<const std::uint8_t>(file.bytes));
  finish_multipart(body, boundary);
  return body;
}

Result<ChatAttachmentRef> upload_chat_attachment(const ServiceClient& client, std::string_view token,
                                                 const ChatAttachmentUploadFile& file) {
  // One boundary serves both the content type header and the body. Drawing a second one for either
  // would leave the receiver unable to split the parts.
  const std::string boundary = make_multipart_boundary(kChatAttachmentBoundaryPrefix);
  auto response = send_raw(client, HttpMethod::kPost, kChatUploads, token, multipart_content_type(boundary),
                           chat_attachment_upload_body(boundary, file));
  // The status of the call is settled first, because the next line takes the value out of
  // response.
  RETURN_IF_ERROR(response);
  // Moves the raw response out, so response must not be used after this line.
  ASSIGN_OR_RETURN(auto value, read_response(std::move(response).value()));
  // The answer has to be a tagged reference; a missing or unknown kind becomes an error that
  // starts with the attachment prefix.
  return decode_as<ChatAttachmentRef>(value, kInvalidChatAttachmentJson);
}

Result<void> delete_chat_attachment(const ServiceClient& client, std::string_view token,
                                    const ChatAttachmentRef& attachment) {
  // Sends the reference in the same tagged form that upload_chat_attachment reads, with "kind"
  // first, so the service can tell a document from an uploaded file.
  return request_discard(client, HttpMethod::kDelete, kChatUploads, token, JsonBody(write_attachment_ref(attachment)));
}

Result<AgentRun> create_agent_run(const ServiceClient& client, std::string_view token,
                                  const AgentRunCreateRequest& request) {
  // The writer adds the fixed mode to the task and the optional path, so callers cannot choose
  // another one.
  return request_value<AgentRun>(client, HttpMethod::kPost, kAgentRuns, token,
                                 JsonBody(write_agent_run_create_request(request)));
}

Result<AgentRun> get_agent_run(const ServiceClient& client, std::string_view token, std::string_view run_id) {
  // The run path is built in place, as this is the only call that needs it: "r1" gives
  // "/agent-runs/r1".
  ASSIGN_OR_RETURN(auto id, path_id(run_id));
  return request_value<AgentRun>(client, HttpMethod::kGet, std::string(kAgentRuns) + "/" + id, token);
}

}  // namespace murtavine::app::chat
