// Shared chat records: what the service stores and what the chat view draws.

import type { ChatSource } from '../components/markdown';

/** An attachment reference, kept with the keys the service sends. */
export interface ChatAttachmentRef {
  kind: 'murtavine_document' | 'file_asset';
  path: string;
  filename: string;
  content_type: string;
  size_bytes: number;
  status: string;
  document_id?: string;
  file_id?: string;
  pointer_id?: string;
}

/** One stored message; the item lists stay raw JSON until the view reads them. */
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
  created_at?: string;
  updated_at?: string;
  messages: ChatMessage[];
  [key: string]: unknown;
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

export type ChatScene = 'future-capital' | 'portfolio-meeting' | 'portfolio';

export type LiveActivityKind =
  | 'warning'
  | 'thinking'
  | 'reading'
  | 'search'
  | 'skill'
  | 'tool_call'
  | 'file_change'
  | 'system'
  | 'activity';

export interface LiveActivity {
  kind: LiveActivityKind;
  message: string;
  tool?: string;
  action?: string;
  /** Set on warnings: when the warning arrived, in epoch milliseconds. */
  createdAtMs?: number;
}

export interface ReadActivity {
  message: string;
  count?: number;
  path?: string;
  filename?: string;
}

export type FileChangeAction = 'created' | 'edited' | 'moved' | 'deleted' | 'changed';

export interface FileChange {
  action: FileChangeAction;
  path: string;
  filename: string;
  displayTitle?: string;
  sourcePath?: string;
  destinationPath?: string;
  type?: string;
  contentType?: string;
}

export type { ChatSource, ChatSourceKind } from '../components/markdown';

/** A generated document as the service stores it; drawn by the PDF cards. */
export type GeneratedPdfDraft = Record<string, unknown>;

export type MessageFeedback = 'up' | 'down';

export interface ChatViewMessage {
  id: string;
  role: 'user' | 'assistant' | 'system';
  text: string;
  state?: 'searching' | 'working';
  statusNote?: string;
  attachments?: ChatAttachmentRef[];
  scene?: ChatScene;
  sources?: ChatSource[];
  fileReadCount?: number;
  readActivities?: ReadActivity[];
  fileChanges?: FileChange[];
  liveActivity?: LiveActivity;
  liveActivities?: LiveActivity[];
  generatedDocuments?: GeneratedPdfDraft[];
  feedback?: MessageFeedback | null;
}

/** The per-turn state of an answer that is still streaming in. */
export interface StreamingAnswer {
  pendingId: string;
  scene: ChatScene;
  streamedText: string;
  /** The last character of `streamedText`: reading it from that long joined text copies it whole. */
  streamedEnd?: string;
  streamedThinkingText: string;
  paintedStreamedText: string;
}

/** A streamed activity event as the chat stream delivers it. */
export interface StreamActivityEvent {
  activity?: unknown;
  message?: unknown;
  count?: unknown;
  path?: unknown;
  filename?: unknown;
  tool?: unknown;
  action?: unknown;
  source_path?: unknown;
  destination_path?: unknown;
}

export interface StreamWarningEvent {
  message: string;
  turnsRemaining?: number | null;
}
