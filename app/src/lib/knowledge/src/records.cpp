#include "murtavine/app/knowledge/records.hpp"

#include "murtavine/app/knowledge/record_codecs.hpp"

namespace murtavine::app::knowledge {

namespace {
const nlohmann::json kEmptyList = nlohmann::json::array();
}

// ---- knowledge tree and documents ------------------------------------------------------------

const Record<KnowledgeTreeEntry>& knowledge_tree_entry_record() {
  static const Record<KnowledgeTreeEntry> r{"KnowledgeTreeEntry",
                                            {
                                                field("name", &KnowledgeTreeEntry::name),
                                                field("path", &KnowledgeTreeEntry::path),
                                                field("type", &KnowledgeTreeEntry::type),
                                                field("size_bytes", &KnowledgeTreeEntry::size_bytes),
                                                field("updated_at", &KnowledgeTreeEntry::updated_at),
                                                field("content_type", &KnowledgeTreeEntry::content_type),
                                            }};
  return r;
}
const Record<KnowledgeTreeEntry>& murtavine_record(const KnowledgeTreeEntry*) { return knowledge_tree_entry_record(); }

const Codec<KnowledgeTree>& knowledge_tree_codec() {
  static const Record<KnowledgeTree> r{"KnowledgeTree",
                                       {
                                           field("root", &KnowledgeTree::root),
                                           field("entries", &KnowledgeTree::entries),
                                       }};
  static const Codec<KnowledgeTree> c = with_missing_defaults(r, {{"entries", kEmptyList}});
  return c;
}

const Record<Document>& document_record() {
  static const Record<Document> r{"Document",
                                  {
                                      field("id", &Document::id),
                                      field("path", &Document::path),
                                      field("title", &Document::title),
                                      field("content", &Document::content),
                                      field("revision", &Document::revision),
                                      field("createdAt", &Document::created_at),
                                      field("updatedAt", &Document::updated_at),
                                      field("metadata", &Document::metadata),
                                  }};
  return r;
}

const Record<KnowledgeDocumentUpdateResult>& document_update_result_record() {
  using R = KnowledgeDocumentUpdateResult;
  static const Record<R> r{"KnowledgeDocumentUpdateResult",
                           {
                               field("id", &R::id),
                               field("path", &R::path),
                               field("revision", &R::revision),
                               field("content_sha256", &R::content_sha256),
                               field("source", &R::source),
                               field("metadata", &R::metadata),
                           }};
  return r;
}

const Record<KnowledgeDocumentToggleLiveSyncResult>& document_live_sync_result_record() {
  using R = KnowledgeDocumentToggleLiveSyncResult;
  static const Record<R> r{"KnowledgeDocumentToggleLiveSyncResult",
                           {
                               field("id", &R::id),
                               field("path", &R::path),
                               field("revision", &R::revision),
                               field("live_sync", &R::live_sync),
                           }};
  return r;
}

const Record<KnowledgeDocumentBrainHandoffResult>& brain_handoff_result_record() {
  using R = KnowledgeDocumentBrainHandoffResult;
  static const Record<R> r{"KnowledgeDocumentBrainHandoffResult", {field("conversation_id", &R::conversation_id)}};
  return r;
}

const Record<KnowledgeDocumentUpdateRequest>& document_update_request_record() {
  using R = KnowledgeDocumentUpdateRequest;
  static const Record<R> r{"KnowledgeDocumentUpdateRequest",
                           {
                               field("content", &R::content),
                               field("revision", &R::revision),
                               field("metadata", &R::metadata),
                               field("origin", &R::origin),
                           },
                           DuplicateKeys::kLastWins,
                           AbsentFields::kSkip};
  return r;
}

const Record<KnowledgeDocumentLiveSyncRequest>& document_live_sync_request_record() {
  using R = KnowledgeDocumentLiveSyncRequest;
  static const Record<R> r{"KnowledgeDocumentLiveSyncRequest", {field("enabled", &R::enabled)}};
  return r;
}

const Record<KnowledgeDocumentBrainHandoffRequest>& brain_handoff_request_record() {
  using R = KnowledgeDocumentBrainHandoffRequest;
  static const Record<R> r{"KnowledgeDocumentBrainHandoffRequest",
                           {
                               field("path", &R::path),
                               field("sync_root_html", &R::sync_root_html),
                           },
                           DuplicateKeys::kLastWins,
                           AbsentFields::kSkip};
  return r;
}

// ---- secret folders --------------------------------------------------------------------------

const Record<KnowledgeFolderMember>& folder_member_record() {
  using R = KnowledgeFolderMember;
  static const Record<R> r{"KnowledgeFolderMember",
                           {
                               field("userId", &R::user_id),
                               field("email", &R::email),
                               field("role", &R::role),
                           }};
  return r;
}
const Record<KnowledgeFolderMember>& murtavine_record(const KnowledgeFolderMember*) { return folder_member_record(); }

const Codec<KnowledgeFolder>& knowledge_folder_codec() {
  using R = KnowledgeFolder;
  static const Record<R> r{"KnowledgeFolder",
                           {
                               field("id", &R::id),
                               field("name", &R::name),
                               field("code", &R::code),
                               field("path", &R::path),
                               field("role", &R::role),
                               field("status", &R::status),
                               field("murtavineProjectId", &R::murtavine_project_id),
                               field("murtavineStoragePrefix", &R::murtavine_storage_prefix),
                               field("trashedAt", &R::trashed_at),
                               field("purgeAfter", &R::purge_after),
                               field("members", &R::members),
                           }};
  static const Codec<R> c = with_missing_defaults(r, {{"members", kEmptyList}});
  return c;
}

const Codec<KnowledgeFoldersResponse>& knowledge_folders_response_codec() {
  using R = KnowledgeFoldersResponse;
  static const Record<R> r{"KnowledgeFoldersResponse",
                           {field("folders", &R::folders, list_codec(knowledge_folder_codec()))}};
  static const Codec<R> c = with_missing_defaults(r, {{"folders", kEmptyList}});
  return c;
}

const Record<KnowledgeFolderMemberInput>& folder_member_input_record() {
  using R = KnowledgeFolderMemberInput;
  static const Record<R> r{"KnowledgeFolderMemberInput",
                           {
                               field("userId", &R::user_id),
                               field("email", &R::email),
                               field("role", &R::role),
                           },
                           DuplicateKeys::kLastWins,
                           AbsentFields::kSkip};
  return r;
}
const Record<KnowledgeFolderMemberInput>& murtavine_record(const KnowledgeFolderMemberInput*) {
  return folder_member_input_record();
}

const Codec<std::vector<KnowledgeFolderMemberInput>>& folder_member_input_list_codec() {
  return default_codec<std::vector<KnowledgeFolderMemberInput>>();
}

const Record<KnowledgeFolderCreateRequest>& folder_create_request_record() {
  using R = KnowledgeFolderCreateRequest;
  static const Record<R> r{"KnowledgeFolderCreateRequest",
                           {
                               field("name", &R::name),
                               field("members", &R::members),
                           }};
  return r;
}
const Record<KnowledgeFolderUpdateRequest>& folder_update_request_record() {
  using R = KnowledgeFolderUpdateRequest;
  static const Record<R> r{"KnowledgeFolderUpdateRequest", {field("name", &R::name)}};
  return r;
}
const Record<KnowledgeFolderMemberUpdateRequest>& folder_member_update_request_record() {
  using R = KnowledgeFolderMemberUpdateRequest;
  static const Record<R> r{"KnowledgeFolderMemberUpdateRequest", {field("role", &R::role)}};
  return r;
}
const Record<KnowledgeFolderMemberAddRequest>& folder_member_add_request_record() {
  using R = KnowledgeFolderMemberAddRequest;
  static const Record<R> r{"KnowledgeFolderMemberAddRequest", {field("email", &R::email), field("role", &R::role)}};
  return r;
}

// ---- file drops ------------------------------------------------------------------------------

const Record<FileDropUploadFile>& file_drop_upload_file_record() {
  using R = FileDropUploadFile;
  static const Record<R> r{"FileDropUploadFile",
                           {
                               field("name", &R::name),
                               field("contentType", &R::content_type),
                               field("bytes", &R::bytes),
                           }};
  return r;
}
const Record<FileDropUploadFile>& murtavine_record(const FileDropUploadFile*) { return file_drop_upload_file_record(); }

const Codec<std::vector<FileDropUploadFile>>& file_drop_upload_list_codec() {
  return default_codec<std::vector<FileDropUploadFile>>();
}

const Record<FileDropFile>& file_drop_file_record() {
  using R = FileDropFile;
  static const Record<R> r{"FileDropFile",
                           {
                               field("id", &R::id),
                               field("filename", &R::filename),
                               field("original_filename", &R::original_filename),
                               field("name", &R::name),
                               field("status", &R::status),
                               field("path", &R::path),
                               field("raw_path", &R::raw_path),
                               field("error", &R::error),
                               field("error_message", &R::error_message),
                               field("error_code", &R::error_code),
                               field("size_bytes", &R::size_bytes),
                               field("content_type", &R::content_type),
                           }};
  return r;
}
const Record<FileDropFile>& murtavine_record(const FileDropFile*) { return file_drop_file_record(); }

const Codec<FileDropBatch>& file_drop_batch_codec() {
  using R = FileDropBatch;
  static const Record<R> r{"FileDropBatch",
                           {
                               field("batch_id", &R::batch_id),
                               field("status", &R::status),
                               field("scope", &R::scope),
                               field("destination_path", &R::destination_path),
                               field("files", &R::files),
                               field("created_at", &R::created_at),
                               field("updated_at", &R::updated_at),
                           }};
  static const Codec<R> c = with_missing_defaults(r, {{"files", kEmptyList}});
  return c;
}

// ---- pinned applications ---------------------------------------------------------------------

const Record<PinnedApplicationDto>& pinned_application_record() {
  using R = PinnedApplicationDto;
  static const Record<R> r{"PinnedApplicationDto",
                           {
                               field("id", &R::id),
                               field("document_id", &R::document_id),
                               field("path", &R::path),
                               field("title", &R::title),
                               field("icon", &R::icon),
                               field("position", &R::position),
                               field("created_at", &R::created_at),
                               field("updated_at", &R::updated_at),
                           }};
  return r;
}
const Record<PinnedApplicationDto>& murtavine_record(const PinnedApplicationDto*) {
  return pinned_application_record();
}

const Record<PinnedApplicationListResponse>& pinned_application_list_record() {
  using R = PinnedApplicationListResponse;
  static const Record<R> r{"PinnedApplicationListResponse", {field("applications", &R::applications)}};
  return r;
}

const Record<PinnedApplicationUpsertRequest>& pinned_application_upsert_request_record() {
  using R = PinnedApplicationUpsertRequest;
  static const Record<R> r{"PinnedApplicationUpsertRequest",
                           {
                               field("document_id", &R::document_id),
                               field("path", &R::path),
                               field("title", &R::title),
                               field("icon", &R::icon),
                               field("position", &R::position),
                           },
                           DuplicateKeys::kLastWins,
                           AbsentFields::kSkip};
  return r;
}

}  // namespace murtavine::app::knowledge
