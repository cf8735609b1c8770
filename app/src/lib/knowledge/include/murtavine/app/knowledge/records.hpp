/*
 * Defines the plain structs that carry knowledge data between the page, the command handlers and
 * the service, and declares the Record table that reads and writes each JSON one. A std::optional
 * field keeps "not given" apart from an empty string or a zero. Several request structs are filled
 * by position in commands.cpp, so the order of their fields is part of their use. Adding a JSON
 * record means adding a struct, its murtavine_record overload and a line in the fuzz target.
 */
#pragma once
// Records of the knowledge tree, documents, secret folders, file drops and pinned applications,
// as the service answers them and as they go back to the page.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "murtavine/client/record.hpp"

namespace murtavine::app::knowledge {

// ---- knowledge tree and documents ------------------------------------------------------------

struct KnowledgeTreeEntry {
  std::string name;
  std::string path;
  std::string type;
  // Unset means the size was not given, which differs from a size of 0.
  std::optional<std::uint64_t> size_bytes;
  std::optional<std::string> updated_at;
  std::optional<std::string> content_type;
};
struct KnowledgeTree {
  std::string root;
  std::vector<KnowledgeTreeEntry> entries;  // missing: empty; null refused
};
struct Document {
  std::string id;
  std::string path;
  std::string title;
  std::string content;
  std::string revision;
  std::optional<std::string> created_at;  // "createdAt" both ways
  std::optional<std::string> updated_at;  // "updatedAt" both ways
  // nlohmann::json keeps object keys sorted, so {"b":1,"a":2} is written back as {"a":2,"b":1}. An
  // optional that holds JSON null is also not the same as an empty optional, so has_value() alone
  // does not rule out null.
  std::optional<nlohmann::json> metadata;
};
struct KnowledgeDocumentUpdateResult {
  std::string id;
  std::string path;
  std::string revision;
  std::string content_sha256;
  std::string source;
  std::optional<nlohmann::json> metadata;
};
struct KnowledgeDocumentToggleLiveSyncResult {
  std::string id;
  std::string path;
  std::string revision;
  // The initialiser gives the flag a definite value even in an object declared without braces.
  bool live_sync = false;
};
struct KnowledgeDocumentBrainHandoffResult {
  std::string conversation_id;
};
// Request bodies: keys that were not given are left out.
struct KnowledgeDocumentUpdateRequest {
  // commands.cpp fills this struct by position as content, revision, metadata, origin. Swapping
  // content and revision here would still compile and would send each under the other's key.
  std::string content;
  std::string revision;
  // ordered_json keeps the keys in the order they were inserted, where nlohmann::json would sort
  // them.
  std::optional<nlohmann::ordered_json> metadata;  // passed on as the page sent it
  std::optional<std::string> origin;
};
struct KnowledgeDocumentLiveSyncRequest {
  bool enabled = false;
};
// Filled by position as path, then sync_root_html. The path is part of the body here, while the
// update and live-sync calls take it as an argument of their own.
struct KnowledgeDocumentBrainHandoffRequest {
  std::string path;
  std::optional<std::string> sync_root_html;
};

// ---- secret folders --------------------------------------------------------------------------

struct KnowledgeFolderMember {
  // Plain here but optional in KnowledgeFolderMemberInput: a member already in a folder has an id,
  // while a person being invited may be known by email only.
  std::string user_id;  // "userId"
  std::optional<std::string> email;
  std::string role;
};
struct KnowledgeFolder {
  std::string id;
  std::string name;
  std::string code;
  std::string path;
  std::string role;
  std::string status;
  std::optional<std::string> murtavine_project_id;  // "murtavineProjectId"
  std::string murtavine_storage_prefix;             // "murtavineStoragePrefix"
  std::optional<std::string> trashed_at;            // "trashedAt"
  std::optional<std::string> purge_after;           // "purgeAfter"
  std::vector<KnowledgeFolderMember> members;       // missing: empty; null refused
};
struct KnowledgeFoldersResponse {
  std::vector<KnowledgeFolder> folders;  // missing: empty; null refused
};
// One element of the "members" argument when a folder is created. The id and the email are both
// optional, and the struct itself does not tie one to the other.
struct KnowledgeFolderMemberInput {
  std::optional<std::string> user_id;  // "userId"
  std::optional<std::string> email;
  std::string role;
};
// Filled by position as name, then members, from the folder create command.
struct KnowledgeFolderCreateRequest {
  std::string name;
  std::vector<KnowledgeFolderMemberInput> members;
};
struct KnowledgeFolderUpdateRequest {
  std::string name;
};
struct KnowledgeFolderMemberUpdateRequest {
  std::string role;
};
// The email is a plain string here, unlike in KnowledgeFolderMemberInput, because this call has no
// user id to fall back on.
struct KnowledgeFolderMemberAddRequest {
  std::string email;
  std::string role;
};

// ---- file drops ------------------------------------------------------------------------------

struct FileDropUploadFile {
  std::string name;
  std::string content_type;  // "contentType"
  std::vector<std::uint8_t> bytes;
};
// Has no Record table: it is turned into a multipart body by file_drop_body instead of JSON. The
// command fills it by position, and the last three fields share one type, so reordering them would
// compile and send, for example, the instructions as the destination path.
struct FileDropRequest {
  std::vector<FileDropUploadFile> files;
  std::string scope;
  std::optional<std::string> destination_path;
  std::optional<std::string> instructions;
  std::optional<std::string> idempotency_key;
};
// The status is the one field that is not optional. Code that shows a file has to cope with the
// id, each of the name fields and the error fields being unset.
struct FileDropFile {
  std::optional<std::string> id;
  std::optional<std::string> filename;
  std::optional<std::string> original_filename;
  std::optional<std::string> name;
  std::string status;
  std::optional<std::string> path;
  std::optional<std::string> raw_path;
  std::optional<std::string> error;
  std::optional<std::string> error_message;
  std::optional<std::string> error_code;
  std::optional<std::uint64_t> size_bytes;
  std::optional<std::string> content_type;
};
struct FileDropBatch {
  std::string batch_id;
  std::string status;
  std::string scope;
  // A plain string in the answer, though the request may leave the destination out.
  std::string destination_path;
  std::vector<FileDropFile> files;  // missing: empty; null refused
  std::string created_at;
  std::string updated_at;
};

// ---- pinned applications ---------------------------------------------------------------------

struct PinnedApplicationDto {
  std::string id;
  std::optional<std::string> document_id;
  std::string path;
  std::string title;
  std::string icon;
  // A plain number with 0 as its starting value; the upsert request keeps it optional, so there
  // "no position given" and position 0 stay distinct.
  std::int64_t position = 0;
  std::string created_at;
  std::string updated_at;
};
// Wraps the list as JSON has it; list_pinned_applications hands its callers the vector alone.
struct PinnedApplicationListResponse {
  std::vector<PinnedApplicationDto> applications;
};
struct PinnedApplicationUpsertRequest {
  // Filled by position as document_id, path, title, icon, position. Since path, title and icon are
  // all strings, a change of order here has to be matched in the upsert handler by hand.
  std::optional<std::string> document_id;
  std::string path;
  std::string title;
  std::string icon;
  std::optional<std::int64_t> position;
};

// Decode prefixes.
inline constexpr std::string_view kInvalidFileDropJson = "Murtavine returned invalid file drop JSON: ";

// Record tables (found by the shared reader through murtavine_record).
const Record<KnowledgeTreeEntry>& murtavine_record(const KnowledgeTreeEntry*);
// The pointer parameter serves to pick the overload by record type. The result is a reference, and
// with_missing_defaults captures it by reference too, so the Record must outlive every codec built
// from it.
const Record<KnowledgeTree>& murtavine_record(const KnowledgeTree*);
const Record<Document>& murtavine_record(const Document*);
const Record<KnowledgeDocumentUpdateResult>& murtavine_record(const KnowledgeDocumentUpdateResult*);
const Record<KnowledgeDocumentToggleLiveSyncResult>& murtavine_record(const KnowledgeDocumentToggleLiveSyncResult*);
const Record<KnowledgeDocumentBrainHandoffResult>& murtavine_record(const KnowledgeDocumentBrainHandoffResult*);
const Record<KnowledgeDocumentUpdateRequest>& murtavine_record(const KnowledgeDocumentUpdateRequest*);
const Record<KnowledgeDocumentLiveSyncRequest>& murtavine_record(const KnowledgeDocumentLiveSyncRequest*);
const Record<KnowledgeDocumentBrainHandoffRequest>& murtavine_record(const KnowledgeDocumentBrainHandoffRequest*);
const Record<KnowledgeFolderMember>& murtavine_record(const KnowledgeFolderMember*);
// Field order in a record counts for the positional form: with_missing_defaults fills in a
// left-out value there only when the defaulted field is the last one, while in an object it fills
// a missing key wherever the field stands.
const Record<KnowledgeFolder>& murtavine_record(const KnowledgeFolder*);
const Record<KnowledgeFoldersResponse>& murtavine_record(const KnowledgeFoldersResponse*);
const Record<KnowledgeFolderMemberInput>& murtavine_record(const KnowledgeFolderMemberInput*);
const Record<KnowledgeFolderCreateRequest>& murtavine_record(const KnowledgeFolderCreateRequest*);
const Record<KnowledgeFolderUpdateRequest>& murtavine_record(const KnowledgeFolderUpdateRequest*);
const Record<KnowledgeFolderMemberUpdateRequest>& murtavine_record(const KnowledgeFolderMemberUpdateRequest*);
const Record<KnowledgeFolderMemberAddRequest>& murtavine_record(const KnowledgeFolderMemberAddRequest*);
const Record<FileDropUploadFile>& murtavine_record(const FileDropUploadFile*);
const Record<FileDropFile>& murtavine_record(const FileDropFile*);
const Record<FileDropBatch>& murtavine_record(const FileDropBatch*);
const Record<PinnedApplicationDto>& murtavine_record(const PinnedApplicationDto*);
const Record<PinnedApplicationListResponse>& murtavine_record(const PinnedApplicationListResponse*);
const Record<PinnedApplicationUpsertRequest>& murtavine_record(const PinnedApplicationUpsertRequest*);

}  // namespace murtavine::app::knowledge
