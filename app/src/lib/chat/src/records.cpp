/*
 * Ties the chat structs to their JSON form in two ways. The murtavine_record overloads each return
 * a table pairing JSON keys with struct members, in a fixed order that also gives the positions
 * when a value arrives as a JSON array. The write_ functions build request bodies by hand, because
 * there the choice between leaving a key out and sending null carries meaning. They use
 * ordered_json, so keys leave in the order they are assigned here. Reordering either the field
 * lists or the assignments therefore changes what goes over the wire.
 */
#include "murtavine/app/chat/records.hpp"

#include <utility>

namespace murtavine::app::chat {

// The unnamed pointer is never read; its type alone selects the overload, so a null pointer of the
// right type is enough. The table is a function-local static, built once on the first call and
// valid for the rest of the program, which is why a reference can be returned.
const Record<ChatProject>& murtavine_record(const ChatProject*) {
  using T = ChatProject;
  static const Record<T> r{"ChatProject",
                           {field("id", &T::id), field("user_id", &T::user_id), field("name", &T::name),
                            field("created_at", &T::created_at), field("updated_at", &T::updated_at)}};
  return r;
}

const Record<ChatConversationSummary>& murtavine_record(const ChatConversationSummary*) {
  using T = ChatConversationSummary;
  static const Record<T> r{"ChatConversationSummary",
                           {field("id", &T::id), field("project_id", &T::project_id), field("title", &T::title),
                            field("created_at", &T::created_at), field("updated_at", &T::updated_at)}};
  return r;
}

const Record<ChatConversationList>& murtavine_record(const ChatConversationList*) {
  using T = ChatConversationList;
  static const Record<T> r{"ChatConversationList", {field("conversations", &T::conversations)}};
  return r;
}

const Record<ChatMessage>& murtavine_record(const ChatMessage*) {
  using T = ChatMessage;
  static const Record<T> r{
      "ChatMessage",
      {field("id", &T::id), field("conversation_id", &T::conversation_id), field("role", &T::role),
       field("content", &T::content), field("attachments", &T::attachments), field("activities", &T::activities),
       field("citations", &T::citations), field("tool_call_summaries", &T::tool_call_summaries),
       field("error_details", &T::error_details), field("completion_status", &T::completion_status),
       field("recovery_details", &T::recovery_details), field("generated_documents", &T::generated_documents),
       field("feedback", &T::feedback)}};
  return r;
}

const Record<ChatConversation>& murtavine_record(const ChatConversation*) {
  using T = ChatConversation;
  static const Record<T> r{
      "ChatConversation",
      {field("id", &T::id), field("project_id", &T::project_id), field("title", &T::title),
       field("created_at", &T::created_at), field("updated_at", &T::updated_at), field("messages", &T::messages)}};
  return r;
}

const Record<ChatAttachmentUploadFile>& murtavine_record(const ChatAttachmentUploadFile*) {
  using T = ChatAttachmentUploadFile;
  // The key is camelCase `contentType` while the member is `content_type`, because this object
  // comes in from the page's arguments.
  static const Record<T> r{
      "ChatAttachmentUploadFile",
      {field("name", &T::name), field("contentType", &T::content_type), field("bytes", &T::bytes)}};
  return r;
}

const Record<ChatPartialRecoveryRequest>& murtavine_record(const ChatPartialRecoveryRequest*) {
  using T = ChatPartialRecoveryRequest;
  // These eight positions are the array form: in
  // `["k","client_idle_timeout","Hel",4,null,1,null,"e7"]` the 4 lands in
  // `observed_conversation_seq` and the 1 in `observed_generation`. A new field must go at the end
  // to keep the existing positions.
  static const Record<T> r{
      "ChatPartialRecoveryRequest",
      {field("idempotency_key", &T::idempotency_key), field("reason", &T::reason),
       field("observed_answer_text", &T::observed_answer_text),
       field("observed_conversation_seq", &T::observed_conversation_seq),
       field("observed_turn_seq", &T::observed_turn_seq), field("observed_generation", &T::observed_generation),
       field("last_reset_event_id", &T::last_reset_event_id), field("last_client_event_id", &T::last_client_event_id)}};
  return r;
}

const Record<ChatPartialRecoveryResponse>& murtavine_record(const ChatPartialRecoveryResponse*) {
  using T = ChatPartialRecoveryResponse;
  static const Record<T> r{
      "ChatPartialRecoveryResponse",
      {field("status", &T::status), field("retry_after_seconds", &T::retry_after_seconds),
       field("recover_after_seconds", &T::recover_after_seconds),
       field("server_recovery_active", &T::server_recovery_active), field("conversation_id", &T::conversation_id),
       field("turn_id", &T::turn_id), field("assistant_message_id", &T::assistant_message_id),
       field("recovered_characters", &T::recovered_characters)}};
  return r;
}

const Record<AgentRunEvent>& murtavine_record(const AgentRunEvent*) {
  using T = AgentRunEvent;
  static const Record<T> r{"AgentRunEvent",
                           {field("id", &T::id), field("run_id", &T::run_id), field("event_type", &T::event_type),
                            field("message", &T::message), field("event_metadata", &T::event_metadata),
                            field("created_at", &T::created_at)}};
  return r;
}

// `generated_documents` and `events` may be absent and then become null and `[]`. So
// `["r1","queued",null,null]` is a complete run, while an explicit `"events":null` is still
// refused, since the default covers absence only.
const Record<AgentRun>& murtavine_record(const AgentRun*) {
  using T = AgentRun;
  // The array form may stop after `error_details` or `generated_documents`.
  static const Record<T> r{"AgentRun",
                           {field("id", &T::id), field("status", &T::status),
                            field("output_summary", &T::output_summary), field("error_details", &T::error_details),
                            field("generated_documents", &T::generated_documents).missing_as(nullptr),
                            field("events", &T::events).missing_as(nlohmann::json::array())}};
  return r;
}

// Writes all five keys each time; an unset optional goes out as null instead of being left out. An
// empty message is sent as it is.
nlohmann::ordered_json write_create_request(const ChatConversationCreateRequest& request) {
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["title"] = write_value(request.title);
  body["message"] = request.message;
  body["attachments"] = write_value(request.attachments);
  body["project_id"] = write_value(request.project_id);
  body["scoped_murtavine_path"] = write_value(request.scoped_murtavine_path);
  return body;
}

// A partial update: a key that is left out means no change, so with nothing set the body is `{}`.
nlohmann::ordered_json write_update_request(const ChatConversationUpdateRequest& request) {
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  // The flag decides, not the value: with the flag set and no id this sends `"project_id":null`,
  // which takes the conversation out of its project.
  if (request.set_project_id) body["project_id"] = write_value(request.project_id);
  if (request.title) body["title"] = *request.title;
  return body;
}

nlohmann::ordered_json write_append_request(const ChatMessageAppendRequest& request) {
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["message"] = request.message;
  body["attachments"] = write_value(request.attachments);
  return body;
}

nlohmann::ordered_json write_agent_run_create_request(const AgentRunCreateRequest& request) {
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  // The mode is a constant, not something the caller can choose through the request.
  body["mode"] = kAgentRunMode;
  body["task"] = request.task;
  body["scoped_murtavine_path"] = write_value(request.scoped_murtavine_path);
  return body;
}

}  // namespace murtavine::app::chat
