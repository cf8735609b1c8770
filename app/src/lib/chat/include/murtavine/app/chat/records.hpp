#pragma once
// Chat records as the service sends them, and the request bodies the desktop side writes.
// Every record reads by the shared service-record rules and writes every field in table order.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "murtavine/app/chat/attachment_ref.hpp"
#include "murtavine/client/record.hpp"

namespace murtavine::app::chat {

struct ChatProject {
  std::string id;
  std::string user_id;
  std::string name;
  std::string created_at;
  std::string updated_at;
};

struct ChatConversationSummary {
  std::string id;
  std::optional<std::string> project_id;
  std::string title;
  std::string created_at;
  std::string updated_at;
};

struct ChatConversationList {
  std::vector<ChatConversationSummary> conversations;
};

struct ChatMessage {
  std::string id;
  std::string conversation_id;
  std::string role;
  std::string content;
  std::optional<std::vector<ChatAttachmentRef>> attachments;
  std::optional<std::vector<nlohmann::json>> activities;
  std::optional<std::vector<nlohmann::json>> citations;
  std::optional<std::vector<nlohmann::json>> tool_call_summaries;
  std::optional<std::string> error_details;
  std::optional<std::string> completion_status;
  std::optional<nlohmann::json> recovery_details;
  std::optional<std::vector<nlohmann::json>> generated_documents;
  std::optional<std::string> feedback;
};

struct ChatConversation {
  std::string id;
  std::optional<std::string> project_id;
  std::string title;
  std::string created_at;
  std::string updated_at;
  std::vector<ChatMessage> messages;
};

// Body of POST /chat-conversations: every key written, absent values as null.
struct ChatConversationCreateRequest {
  std::optional<std::string> title;
  std::string message;
  std::optional<std::vector<ChatAttachmentRef>> attachments;
  std::optional<std::string> project_id;
  std::optional<std::string> scoped_murtavine_path;
};

// Body of PATCH /chat-conversations/{id}: only what changes is written.
struct ChatConversationUpdateRequest {
  std::optional<std::string> project_id;
  bool set_project_id = false;
  std::optional<std::string> title;
};

// Body of POST /chat-conversations/{id}/messages: both keys always written.
struct ChatMessageAppendRequest {
  std::string message;
  std::optional<std::vector<ChatAttachmentRef>> attachments;
};

// File argument of the attachment upload (camelCase keys: it comes from the web interface).
struct ChatAttachmentUploadFile {
  std::string name;
  std::string content_type;
  std::vector<std::uint8_t> bytes;
};

// Partial-answer recovery: the client's request and the service's answer.
struct ChatPartialRecoveryRequest {
  std::string idempotency_key;
  std::string reason;
  std::string observed_answer_text;
  std::optional<std::int64_t> observed_conversation_seq;
  std::optional<std::int64_t> observed_turn_seq;
  std::int64_t observed_generation = 0;
  std::optional<std::string> last_reset_event_id;
  std::optional<std::string> last_client_event_id;
};

struct ChatPartialRecoveryResponse {
  std::string status;
  std::int64_t retry_after_seconds = 0;
  std::int64_t recover_after_seconds = 0;
  bool server_recovery_active = false;
  std::optional<std::string> conversation_id;
  std::optional<std::string> turn_id;
  std::optional<std::string> assistant_message_id;
  std::optional<std::int64_t> recovered_characters;
};

// Agent runs.
struct AgentRunEvent {
  std::string id;
  std::string run_id;
  std::string event_type;
  std::string message;
  std::optional<nlohmann::json> event_metadata;
  std::string created_at;
};

struct AgentRun {
  std::string id;
  std::string status;
  std::optional<std::string> output_summary;
  std::optional<std::string> error_details;
  std::optional<std::vector<nlohmann::json>> generated_documents;
  std::vector<AgentRunEvent> events;  // absent in the answer: empty; null is refused
};

// Body of POST /agent-runs; the mode is always "deep_research".
struct AgentRunCreateRequest {
  std::string task;
  std::optional<std::string> scoped_murtavine_path;
};
inline constexpr std::string_view kAgentRunMode = "deep_research";

// Record tables (found by the shared reader through murtavine_record).
const Record<ChatProject>& murtavine_record(const ChatProject*);
const Record<ChatConversationSummary>& murtavine_record(const ChatConversationSummary*);
const Record<ChatConversationList>& murtavine_record(const ChatConversationList*);
const Record<ChatMessage>& murtavine_record(const ChatMessage*);
const Record<ChatConversation>& murtavine_record(const ChatConversation*);
const Record<ChatAttachmentUploadFile>& murtavine_record(const ChatAttachmentUploadFile*);
const Record<ChatPartialRecoveryRequest>& murtavine_record(const ChatPartialRecoveryRequest*);
const Record<ChatPartialRecoveryResponse>& murtavine_record(const ChatPartialRecoveryResponse*);
const Record<AgentRunEvent>& murtavine_record(const AgentRunEvent*);
// `events` may be left out, and the array form may stop after four values.
const Record<AgentRun>& murtavine_record(const AgentRun*);

// Request bodies, keys in table order.
nlohmann::ordered_json write_create_request(const ChatConversationCreateRequest& request);
nlohmann::ordered_json write_update_request(const ChatConversationUpdateRequest& request);
nlohmann::ordered_json write_append_request(const ChatMessageAppendRequest& request);
nlohmann::ordered_json write_agent_run_create_request(const AgentRunCreateRequest& request);

}  // namespace murtavine::app::chat
