/*
 * Ties the members of each knowledge record to their JSON keys. The pointer argument of
 * murtavine_record is never read: its type alone picks the overload, which returns a reference to
 * one table, built on the first call and shared afterwards. Answers of the service are read
 * through these tables and written again for the caller, and request bodies are written through
 * them too. Exceptions are set in the table: missing_as on a field lets a list be absent from the
 * input, and AbsentFields::kSkip on a record leaves unset members out of the output.
 */
#include "murtavine/app/knowledge/records.hpp"

namespace murtavine::app::knowledge {

namespace {
// List fields that the service may leave out read as empty; null is still refused.
const nlohmann::json kEmptyList = nlohmann::json::array();
}  // namespace

// ---- knowledge tree and documents ------------------------------------------------------------

const Record<KnowledgeTreeEntry>& murtavine_record(const KnowledgeTreeEntry*) {
  // A static local is initialized once, even when two threads make the first call together, so the
  // returned reference stays valid for the rest of the run. A renamed member fails to compile, but
  // a mistyped key string compiles and shows up only when JSON is read or written.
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

// An answer of {"root":"~/raw"} is a complete tree: entries then reads as an empty list.
const Record<KnowledgeTree>& murtavine_record(const KnowledgeTree*) {
  // kEmptyList is set up during static initialization and this table on the first call, so that
  // first call belongs after start-up, not in the initializer of a global in another source file.
  static const Record<KnowledgeTree> r{"KnowledgeTree",
                                       {
                                           field("root", &KnowledgeTree::root),
                                           field("entries", &KnowledgeTree::entries).missing_as(kEmptyList),
                                       }};
  return r;
}

// createdAt and updatedAt are camel case here, while the tree entry spells its time updated_at.
// Both follow the JSON of the service, so neither can be changed to match the other on this side
// alone.
const Record<Document>& murtavine_record(const Document*) {
  // A missing revision is refused with "missing field `revision`", while createdAt, updatedAt and
  // metadata may be absent. With no kSkip on this table, such members are still written for the
  // caller, createdAt for example as null.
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

// The answer to an update does not repeat the content: it gives the revision and the
// content_sha256, and the caller keeps its own text. metadata may be absent.
const Record<KnowledgeDocumentUpdateResult>& murtavine_record(const KnowledgeDocumentUpdateResult*) {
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

// The state comes back as live_sync, although the request sends it as enabled, so the two tables
// can't share a field list.
const Record<KnowledgeDocumentToggleLiveSyncResult>& murtavine_record(const KnowledgeDocumentToggleLiveSyncResult*) {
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

const Record<KnowledgeDocumentBrainHandoffResult>& murtavine_record(const KnowledgeDocumentBrainHandoffResult*) {
  using R = KnowledgeDocumentBrainHandoffResult;
  // The inner braces are a list of fields even with one entry, so a further field is added after a
  // comma.
  static const Record<R> r{"KnowledgeDocumentBrainHandoffResult", {field("conversation_id", &R::conversation_id)}};
  return r;
}

// Has no path member, because update_document_content puts the path into the URL.
const Record<KnowledgeDocumentUpdateRequest>& murtavine_record(const KnowledgeDocumentUpdateRequest*) {
  using R = KnowledgeDocumentUpdateRequest;
  // kSkip drops unset metadata and origin instead of sending null, so content <p> at revision r1
  // is sent as {"content":"<p>","revision":"r1"}. Keys are written in table order, which makes a
  // reordering here visible in the request. The duplicate setting is spelled out because it stands
  // before AbsentFields in the argument list.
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

// toggle_document_live_sync fills enabled from a plain bool, so there is no unset case and no need
// for kSkip.
const Record<KnowledgeDocumentLiveSyncRequest>& murtavine_record(const KnowledgeDocumentLiveSyncRequest*) {
  using R = KnowledgeDocumentLiveSyncRequest;
  static const Record<R> r{"KnowledgeDocumentLiveSyncRequest", {field("enabled", &R::enabled)}};
  return r;
}

// Here the path is part of the body, because the handoff URL is fixed.
const Record<KnowledgeDocumentBrainHandoffRequest>& murtavine_record(const KnowledgeDocumentBrainHandoffRequest*) {
  using R = KnowledgeDocumentBrainHandoffRequest;
  // The key is sync_root_html, although the command argument that feeds it is called syncRootHtml.
  // When it is unset, the body shrinks to the path, as in {"path":"/abs/path"}.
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

const Record<KnowledgeFolderMember>& murtavine_record(const KnowledgeFolderMember*) {
  using R = KnowledgeFolderMember;
  // Same three keys as KnowledgeFolderMemberInput below, but without kSkip: an unset member stays
  // visible when this record is written, whereas the input form leaves it out.
  static const Record<R> r{"KnowledgeFolderMember",
                           {
                               field("userId", &R::user_id),
                               field("email", &R::email),
                               field("role", &R::role),
                           }};
  return r;
}

// Creating, renaming and both ways of setting a member return this record, so a change to the
// table touches all of these calls as well as the folder list.
const Record<KnowledgeFolder>& murtavine_record(const KnowledgeFolder*) {
  using R = KnowledgeFolder;
  // An answer may come without murtavineProjectId, trashedAt, purgeAfter and members. The last of
  // these needs missing_as to be allowed to be absent, and then reads as an empty list.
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
                               field("members", &R::members).missing_as(kEmptyList),
                           }};
  return r;
}

const Record<KnowledgeFoldersResponse>& murtavine_record(const KnowledgeFoldersResponse*) {
  using R = KnowledgeFoldersResponse;
  // The fallback covers the missing key alone, so {} means no folders. Folders that are present
  // still have to decode one by one.
  static const Record<R> r{"KnowledgeFoldersResponse", {field("folders", &R::folders).missing_as(kEmptyList)}};
  return r;
}

const Record<KnowledgeFolderMemberInput>& murtavine_record(const KnowledgeFolderMemberInput*) {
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

// The skip setting belongs to each table and not to the whole body: members are written by their
// own table, so an unset userId is left out there although this table has no kSkip. members has no
// fallback either, and a null list is refused.
const Record<KnowledgeFolderCreateRequest>& murtavine_record(const KnowledgeFolderCreateRequest*) {
  using R = KnowledgeFolderCreateRequest;
  static const Record<R> r{"KnowledgeFolderCreateRequest",
                           {
                               field("name", &R::name),
                               field("members", &R::members),
                           }};
  return r;
}
// The folder id is not a member, since folder_path puts it into the URL; a rename sends
// {"name":"X"} and nothing else.
const Record<KnowledgeFolderUpdateRequest>& murtavine_record(const KnowledgeFolderUpdateRequest*) {
  using R = KnowledgeFolderUpdateRequest;
  static const Record<R> r{"KnowledgeFolderUpdateRequest", {field("name", &R::name)}};
  return r;
}
// The URL names both folder and user, which leaves the role as the whole body.
const Record<KnowledgeFolderMemberUpdateRequest>& murtavine_record(const KnowledgeFolderMemberUpdateRequest*) {
  using R = KnowledgeFolderMemberUpdateRequest;
  static const Record<R> r{"KnowledgeFolderMemberUpdateRequest", {field("role", &R::role)}};
  return r;
}
// Differs from the role update in that the person is named in the body, so email goes along with
// role.
const Record<KnowledgeFolderMemberAddRequest>& murtavine_record(const KnowledgeFolderMemberAddRequest*) {
  using R = KnowledgeFolderMemberAddRequest;
  static const Record<R> r{"KnowledgeFolderMemberAddRequest", {field("email", &R::email), field("role", &R::role)}};
  return r;
}

// ---- file drops ------------------------------------------------------------------------------

const Record<FileDropUploadFile>& murtavine_record(const FileDropUploadFile*) {
  using R = FileDropUploadFile;
  // Describes an entry of the files argument of the upload command, hence the camel case
  // contentType. The upload itself is multipart and does not go through this table. bytes is an
  // array of numbers that must each fit a byte, so 300 is refused.
  static const Record<R> r{"FileDropUploadFile",
                           {
                               field("name", &R::name),
                               field("contentType", &R::content_type),
                               field("bytes", &R::bytes),
                           }};
  return r;
}

const Record<FileDropFile>& murtavine_record(const FileDropFile*) {
  using R = FileDropFile;
  // Some keys lie close together, such as filename, original_filename and name, or error and
  // error_message. Each is read into its own member and none stands in for another, so the choice
  // between them is left to the reader of the record.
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

// Serves both the upload answer and the status request, so the two have to keep the same shape.
const Record<FileDropBatch>& murtavine_record(const FileDropBatch*) {
  using R = FileDropBatch;
  // Without status the answer is refused, while a batch without files is accepted and shows an
  // empty list.
  static const Record<R> r{"FileDropBatch",
                           {
                               field("batch_id", &R::batch_id),
                               field("status", &R::status),
                               field("scope", &R::scope),
                               field("destination_path", &R::destination_path),
                               field("files", &R::files).missing_as(kEmptyList),
                               field("created_at", &R::created_at),
                               field("updated_at", &R::updated_at),
                           }};
  return r;
}

// ---- pinned applications ---------------------------------------------------------------------

const Record<PinnedApplicationDto>& murtavine_record(const PinnedApplicationDto*) {
  using R = PinnedApplicationDto;
  // document_id may be absent and is then written to the caller as null. position is signed: -1 is
  // a valid value.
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

const Record<PinnedApplicationListResponse>& murtavine_record(const PinnedApplicationListResponse*) {
  using R = PinnedApplicationListResponse;
  // The one list in an answer here without missing_as, so no empty list stands in when
  // applications is absent.
  static const Record<R> r{"PinnedApplicationListResponse", {field("applications", &R::applications)}};
  return r;
}

// Carries no id: list_pinned_applications and the answer to this request are where a caller learns
// it.
const Record<PinnedApplicationUpsertRequest>& murtavine_record(const PinnedApplicationUpsertRequest*) {
  using R = PinnedApplicationUpsertRequest;
  // Unset document_id and position are left out, which leaves
  // {"path":"a.html","title":"A","icon":"map"}. A position of -3 is sent as it is.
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
