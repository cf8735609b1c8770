// The chat records as the service writes them (snake_case keys).

/** An attachment reference, tagged by its kind. */
export type ChatAttachmentRef =
  { kind: 'murtavine_document'; [key: string]: unknown } | { kind: 'file_asset'; [key: string]: unknown };

export interface ChatMessage {
  id: string;
  conversation_id: string;
  role: string;
  content: string;
  attachments?: ChatAttachmentRef[] | null;
  activities?: unknown[] | null;
  citations?: unknown[] | null;
  tool_call_summaries?: unknown[] | null;
  error_details?: string | null;
  completion_status?: string | null;
  recovery_details?: unknown;
  generated_documents?: unknown[] | null;
  feedback?: string | null;
}

export interface ChatConversation {
  id: string;
  project_id?: string | null;
  title: string;
  created_at: string;
  updated_at: string;
  messages: ChatMessage[];
}

export interface ChatPartialRecoveryRequest {
  idempotency_key: string;
  reason: string;
  observed_answer_text: string;
  observed_conversation_seq: number | null;
  observed_turn_seq: number | null;
  observed_generation: number;
  last_reset_event_id: string | null;
  last_client_event_id: string | null;
}

export interface ChatPartialRecoveryResponse {
  status: string;
  retry_after_seconds: number;
  recover_after_seconds: number;
  server_recovery_active: boolean;
  conversation_id?: string | null;
  turn_id?: string | null;
  assistant_message_id?: string | null;
  recovered_characters?: number | null;
}
