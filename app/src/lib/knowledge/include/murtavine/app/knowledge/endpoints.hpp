/*
 * Declares the requests behind the knowledge commands, along with the helpers that build their
 * paths and the multipart body. The request functions take a client and an access token, which the
 * handlers in commands.cpp receive from with_service and pass straight on. What the service
 * answers comes back as a record from records.hpp inside a Result, or as Result<void> where
 * success carries no value.
 */
#pragma once
// Endpoint functions of the knowledge commands: one request each through the request core.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "murtavine/app/knowledge/records.hpp"
#include "murtavine/client/result.hpp"
#include "murtavine/client/service_client.hpp"

namespace murtavine::app::knowledge {

// Depth of a tree listing when the page gives none.
inline constexpr std::uint32_t kDefaultTreeDepth = 1;

// Path of a tree listing: "/knowledge/tree?path=<encoded scoped path>&depth=<depth>".
Result<std::string> knowledge_tree_path(std::string_view path, std::uint32_t depth);
// "/knowledge/documents/<encoded scoped path><suffix>".
Result<std::string> document_endpoint_path(std::string_view path, std::string_view suffix = {});

// No default is applied in this signature: the tree command puts in kDefaultTreeDepth when the
// page leaves depth out, so a missing depth arrives as 1 and an explicit 0 arrives as 0.
Result<KnowledgeTree> knowledge_tree(const ServiceClient& client, std::string_view token, std::string_view path,
                                     std::uint32_t depth);
Result<Document> read_document_by_path(const ServiceClient& client, std::string_view token, std::string_view path);
// The path is a separate argument because the request record carries only content, revision,
// metadata and origin.
Result<KnowledgeDocumentUpdateResult> update_document_content(const ServiceClient& client, std::string_view token,
                                                              std::string_view path,
                                                              const KnowledgeDocumentUpdateRequest& request);
Result<KnowledgeDocumentToggleLiveSyncResult> toggle_document_live_sync(const ServiceClient& client,
                                                                        std::string_view token, std::string_view path,
                                                                        bool enabled);
// Takes no path argument, unlike the other document calls; the document is named by request.path.
Result<KnowledgeDocumentBrainHandoffResult> brain_handoff(const ServiceClient& client, std::string_view token,
                                                          const KnowledgeDocumentBrainHandoffRequest& request);

// Gives the wrapper record with its folders field, whereas list_pinned_applications gives the bare
// vector.
Result<KnowledgeFoldersResponse> list_knowledge_folders(const ServiceClient& client, std::string_view token);
Result<KnowledgeFolder> create_knowledge_folder(const ServiceClient& client, std::string_view token,
                                                const KnowledgeFolderCreateRequest& request);
Result<KnowledgeFolder> update_knowledge_folder(const ServiceClient& client, std::string_view token,
                                                std::string_view folder_id, std::string_view name);
Result<void> delete_knowledge_folder(const ServiceClient& client, std::string_view token, std::string_view folder_id);
// The three ids and texts share one type, so swapping folder_id, user_id and role at a call still
// compiles. Keep the order folder, user, role.
Result<KnowledgeFolder> update_folder_member(const ServiceClient& client, std::string_view token,
                                             std::string_view folder_id, std::string_view user_id,
                                             std::string_view role);
// Names the person by email, while changing or deleting a member goes by user_id. The order
// folder, email, role is again not checked by the compiler.
Result<KnowledgeFolder> add_folder_member_by_email(const ServiceClient& client, std::string_view token,
                                                   std::string_view folder_id, std::string_view email,
                                                   std::string_view role);
Result<void> delete_folder_member(const ServiceClient& client, std::string_view token, std::string_view folder_id,
                                  std::string_view user_id);

// The whole multipart body of a file drop with the given boundary.
std::string file_drop_body(const FileDropRequest& request, std::string_view boundary);
// The file contents are already in memory in request.files, and the request is passed by
// reference, so it must stay alive for the whole call.
Result<FileDropBatch> create_file_drop(const ServiceClient& client, std::string_view token,
                                       const FileDropRequest& request);
Result<FileDropBatch> get_file_drop_status(const ServiceClient& client, std::string_view token,
                                           std::string_view batch_id);

Result<std::vector<PinnedApplicationDto>> list_pinned_applications(const ServiceClient& client, std::string_view token);
// The position may be left out of the request, but the returned record has a plain number for it.
Result<PinnedApplicationDto> upsert_pinned_application(const ServiceClient& client, std::string_view token,
                                                       const PinnedApplicationUpsertRequest& request);
// A pin the service no longer has (404) counts as deleted.
Result<void> delete_pinned_application(const ServiceClient& client, std::string_view token, std::string_view id);

}  // namespace murtavine::app::knowledge
