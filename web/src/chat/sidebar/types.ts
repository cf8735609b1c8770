// The records the sidebar lists, as the chat commands hand them over.
export interface ChatProject {
  id: string;
  name: string;
  [key: string]: unknown;
}

export interface ChatConversationSummary {
  id: string;
  title: string;
  project_id?: string | null;
  updated_at?: string;
  [key: string]: unknown;
}

/** "unfiled", a project id, or none. */
export type ChatProjectTarget = string | null;
