/*
 * Declares the HTTP calls behind the chat and agent-run commands. The client and token are passed
 * in on each call, so no session is kept here between calls. Failures travel in the Result: an id
 * that is refused ends the call before a request goes out, and an answer that does not fit its
 * record is an error too. Calls that create, change or extend a conversation hand back the whole
 * conversation, while deletes report only success or failure.
 */
#pragma once
// Endpoint functions of the chat and agent-run services: one request each through the request
// core, the answer decoded into its record. Ids are checked and percent-encoded as one segment.
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "murtavine/app/chat/records.hpp"
#include "murtavine/client/result.hpp"
#include "murtavine/client/service_client.hpp"

namespace murtavine::app::chat {

// Put in front of the reader's own message, so the trailing colon and space are part of the text.
inline constexpr std::string_view kInvalidChatAttachmentJson = "Murtavine returned invalid chat attachment JSON: ";

// The answer is read as a bare list of projects, with no wrapping record.
Result<std::vector<ChatProject>> list_chat_projects(const ServiceClient& client, std::string_view token);
// Create (POST /chat-projects) and rename (PATCH /chat-projects/{id}) share this request.
Result<ChatProject> request_chat_project(const ServiceClient& client, HttpMethod method, std::string_view path,
                                         std::string_view token, const nlohmann::ordered_json& body);
// Goes through request_chat_project with a body holding only the name.
Result<ChatProject> create_chat_project(const ServiceClient& client, std::string_view token, std::string_view name);
// The project id is checked first; a refused id returns its error and no PATCH is sent.
Result<ChatProject> update_chat_project(const ServiceClient& client, std::string_view token,
                                        std::string_view project_id, std::string_view name);
// Success carries no value.
Result<void> delete_chat_project(const ServiceClient& client, std::string_view token, std::string_view project_id);

// Unlike the project list, the answer is a record that holds the list.
Result<ChatConversationList> list_chat_conversations(const ServiceClient& client, std::string_view token);
// The opening message travels in the request itself, so no separate append is needed.
Result<ChatConversation> create_chat_conversation(const ServiceClient& client, std::string_view token,
                                                  const ChatConversationCreateRequest& request);
Result<ChatConversation> get_chat_conversation(const ServiceClient& client, std::string_view token,
                                               std::string_view conversation_id);
// The answer is the full conversation, not just the changed fields.
Result<ChatConversation> update_chat_conversation(const ServiceClient& client, std::string_view token,
                                                  std::string_view conversation_id,
                                                  const ChatConversationUpdateRequest& request);
Result<void> delete_chat_conversation(const ServiceClient& client, std::string_view token,
                                      std::string_view conversation_id);
// Returns the conversation with its messages rather than the new message alone.
Result<ChatConversation> append_chat_message(const ServiceClient& client, std::string_view token,
                                             std::string_view conversation_id, const ChatMessageAppendRequest& request);

// Asks with a GET about one turn of a conversation; the turn id is checked before the conversation
// id.
Result<ChatPartialRecoveryResponse> get_chat_partial_recovery_status(const ServiceClient& client,
                                                                     std::string_view token,
                                                                     std::string_view conversation_id,
                                                                     std::string_view turn_id);
// Answers with the same record as the status call, so a caller can handle both results alike.
Result<ChatPartialRecoveryResponse> recover_chat_partial(const ServiceClient& client, std::string_view token,
                                                         std::string_view conversation_id, std::string_view turn_id,
                                                         const ChatPartialRecoveryRequest& request);

// Multipart POST /chat/uploads with one file part "file".
Result<ChatAttachmentRef> upload_chat_attachment(const ServiceClient& client, std::string_view token,
                                                 const ChatAttachmentUploadFile& file);
// The multipart body of an upload for a given boundary (the request draws a fresh one).
std::string chat_attachment_upload_body(std::string_view boundary, const ChatAttachmentUploadFile& file);
// The reference is sent as the DELETE body to the upload path, so none of its ids becomes a path
// segment.
Result<void> delete_chat_attachment(const ServiceClient& client, std::string_view token,
                                    const ChatAttachmentRef& attachment);

Result<AgentRun> create_agent_run(const ServiceClient& client, std::string_view token,
                                  const AgentRunCreateRequest& request);
// Reads one run by id; the record is the same one create_agent_run returns.
Result<AgentRun> get_agent_run(const ServiceClient& client, std::string_view token, std::string_view run_id);

}  // namespace murtavine::app::chat
