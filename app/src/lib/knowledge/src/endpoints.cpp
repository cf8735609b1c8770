/*
 * Turns typed calls on knowledge documents, folders, file drops and pinned applications into HTTP
 * requests and decodes the answers into records. A call that takes a path or id for its URL checks
 * and encodes it first, and a refusal there ends the call before anything is sent. JSON bodies are
 * written by body_of, and answers come back through request_value or request_discard, except in
 * two calls: the file drop upload, which has its own decode message, and the pin deletion, which
 * accepts a 404. No state is kept between calls.
 */
#include "murtavine/app/knowledge/endpoints.hpp"

#include <utility>

#include "murtavine/client/endpoint.hpp"
#include "murtavine/client/multipart.hpp"
#include "murtavine/client/paths.hpp"

namespace murtavine::app::knowledge {

namespace {

// Looked at by delete_pinned_application alone, which counts a pin that is already absent as
// deleted.
constexpr std::uint16_t kHttpNotFound = 404;

// read_response, then the record; decode faults carry the prefix. For answers of send_raw.
template <class T>
Result<T> answer_with(Result<Response> sent, std::string_view prefix) {
  // An error already held in sent is passed on as it is, and so is one from read_response. The
  // prefix therefore marks nothing but bodies that could not be decoded.
  ASSIGN_OR_RETURN(auto response, std::move(sent));
  ASSIGN_OR_RETURN(auto value, read_response(std::move(response)));
  // With kInvalidFileDropJson as the prefix, a batch without its status ends in "invalid file drop
  // JSON: missing field `status`".
  ASSIGN_OR_RETURN(auto decoded, read_value<T>(value),
                   [prefix](const ReadError& e) { return backend_error(std::string(prefix) + e.message); });
  return decoded;
}

// The answer is read for its status and then discarded.
Result<void> answer_discarded(Result<Response> sent) {
  ASSIGN_OR_RETURN(auto response, std::move(sent));
  // A 500 with the text boom comes out of here as backend_error with that text, while a success
  // with an empty body passes.
  RETURN_IF_ERROR(read_response(std::move(response)));
  return {};
}

// The record table of T decides the key names, their order and whether unset members are left out,
// so a type needs a murtavine_record overload before it can be sent.
template <class T>
JsonBody body_of(const T& value) {
  return JsonBody(write_value(value));
}

// The id is encoded as one segment, so a/b gives /knowledge/folders/a%2Fb, and an id of .. is
// refused. rest is appended as it stands and must arrive encoded, with its own leading slash.
Result<std::string> folder_path(std::string_view folder_id, std::string_view rest = {}) {
  ASSIGN_OR_RETURN(auto id, path_id(folder_id));
  return "/knowledge/folders/" + id + std::string(rest);
}

// The user id is encoded here because folder_path adds its rest untouched: f1 and u/1 give
// /knowledge/folders/f1/members/u%2F1.
Result<std::string> member_path(std::string_view folder_id, std::string_view user_id) {
  ASSIGN_OR_RETURN(auto user, path_id(user_id));
  return folder_path(folder_id, "/members/" + user);
}

}  // namespace

// Normalizing comes before encoding, so blanks around the path and a closing slash are gone before
// escapes are made. Slashes between segments stay plain even inside the query, and an empty path
// is accepted and leaves path= without a value.
Result<std::string> knowledge_tree_path(std::string_view path, std::uint32_t depth) {
  ASSIGN_OR_RETURN(auto scoped, normalize_scoped_path(path));
  return "/knowledge/tree?path=" + encode_path(scoped) + "&depth=" + std::to_string(depth);
}

// suffix is not encoded, so it has to be ready URL text such as /update. An empty path gives
// /knowledge/documents/ with the closing slash kept.
Result<std::string> document_endpoint_path(std::string_view path, std::string_view suffix) {
  ASSIGN_OR_RETURN(auto scoped, normalize_scoped_path(path));
  return "/knowledge/documents/" + encode_path(scoped) + std::string(suffix);
}

Result<KnowledgeTree> knowledge_tree(const ServiceClient& client, std::string_view token, std::string_view path,
                                     std::uint32_t depth) {
  ASSIGN_OR_RETURN(auto url_path, knowledge_tree_path(path, depth));
  return request_value<KnowledgeTree>(client, HttpMethod::kGet, url_path, token);
}

Result<Document> read_document_by_path(const ServiceClient& client, std::string_view token, std::string_view path) {
  ASSIGN_OR_RETURN(auto url_path, document_endpoint_path(path));
  return request_value<Document>(client, HttpMethod::kGet, url_path, token);
}

// The path goes into the URL and the revision into the body. When the service answers 409, the
// caller gets stale_revision with the message of the service.
Result<KnowledgeDocumentUpdateResult> update_document_content(const ServiceClient& client, std::string_view token,
                                                              std::string_view path,
                                                              const KnowledgeDocumentUpdateRequest& request) {
  ASSIGN_OR_RETURN(auto url_path, document_endpoint_path(path, "/update"));
  return request_value<KnowledgeDocumentUpdateResult>(client, HttpMethod::kPut, url_path, token, body_of(request));
}

// Sets live sync to the given value and does not flip it, so the caller has to know which state it
// wants.
Result<KnowledgeDocumentToggleLiveSyncResult> toggle_document_live_sync(const ServiceClient& client,
                                                                        std::string_view token, std::string_view path,
                                                                        bool enabled) {
  ASSIGN_OR_RETURN(auto url_path, document_endpoint_path(path, "/live-sync"));
  return request_value<KnowledgeDocumentToggleLiveSyncResult>(client, HttpMethod::kPut, url_path, token,
                                                              body_of(KnowledgeDocumentLiveSyncRequest{enabled}));
}

Result<KnowledgeDocumentBrainHandoffResult> brain_handoff(const ServiceClient& client, std::string_view token,
                                                          const KnowledgeDocumentBrainHandoffRequest& request) {
  // The path travels in the body as given; the service checks it there.
  return request_value<KnowledgeDocumentBrainHandoffResult>(
      client, HttpMethod::kPost, "/knowledge/documents/brain-handoff", token, body_of(request));
}

Result<KnowledgeFoldersResponse> list_knowledge_folders(const ServiceClient& client, std::string_view token) {
  return request_value<KnowledgeFoldersResponse>(client, HttpMethod::kGet, "/knowledge/folders", token);
}

Result<KnowledgeFolder> create_knowledge_folder(const ServiceClient& client, std::string_view token,
                                                const KnowledgeFolderCreateRequest& request) {
  return request_value<KnowledgeFolder>(client, HttpMethod::kPost, "/knowledge/folders", token, body_of(request));
}

Result<KnowledgeFolder> update_knowledge_folder(const ServiceClient& client, std::string_view token,
                                                std::string_view folder_id, std::string_view name) {
  ASSIGN_OR_RETURN(auto url_path, folder_path(folder_id));
  return request_value<KnowledgeFolder>(client, HttpMethod::kPatch, url_path, token,
                                        body_of(KnowledgeFolderUpdateRequest{std::string(name)}));
}

Result<void> delete_knowledge_folder(const ServiceClient& client, std::string_view token, std::string_view folder_id) {
  ASSIGN_OR_RETURN(auto url_path, folder_path(folder_id));
  return request_discard(client, HttpMethod::kDelete, url_path, token);
}

Result<KnowledgeFolder> update_folder_member(const ServiceClient& client, std::string_view token,
                                             std::string_view folder_id, std::string_view user_id,
                                             std::string_view role) {
  ASSIGN_OR_RETURN(auto url_path, member_path(folder_id, user_id));
  return request_value<KnowledgeFolder>(client, HttpMethod::kPut, url_path, token,
                                        body_of(KnowledgeFolderMemberUpdateRequest{std::string(role)}));
}

// by-email takes the place of a user id in the URL. The address itself travels in the body, so it
// needs no URL encoding and keeps its case.
Result<KnowledgeFolder> add_folder_member_by_email(const ServiceClient& client, std::string_view token,
                                                   std::string_view folder_id, std::string_view email,
                                                   std::string_view role) {
  ASSIGN_OR_RETURN(auto url_path, folder_path(folder_id, "/members/by-email"));
  return request_value<KnowledgeFolder>(
      client, HttpMethod::kPut, url_path, token,
      body_of(KnowledgeFolderMemberAddRequest{std::string(email), std::string(role)}));
}

Result<void> delete_folder_member(const ServiceClient& client, std::string_view token, std::string_view folder_id,
                                  std::string_view user_id) {
  ASSIGN_OR_RETURN(auto url_path, member_path(folder_id, user_id));
  return request_discard(client, HttpMethod::kDelete, url_path, token);
}

// The order of parts is fixed: scope, the optional texts that are set, then the files in list
// order. An optional that holds an empty string still gets a part with an empty value; only an
// unset one is left out.
std::string file_drop_body(const FileDropRequest& request, std::string_view boundary) {
  std::string body;
  add_multipart_field(body, boundary, "scope", request.scope);
  if (request.destination_path) add_multipart_field(body, boundary, "destination_path", *request.destination_path);
  if (request.instructions) add_multipart_field(body, boundary, "instructions", *request.instructions);
  if (request.idempotency_key) add_multipart_field(body, boundary, "idempotency_key", *request.idempotency_key);
  for (const auto& file : request.files) {
    // Files share the part name files, which lets one request carry several. The length goes along
    // with the pointer, so a zero byte does not cut the content short.
    add_multipart_file(body, boundary, "files", file.name, file.content_type,
                       std::span<const std::uint8_t>(file.bytes.data(), file.bytes.size()));
  }
  finish_multipart(body, boundary);
  return body;
}

Result<FileDropBatch> create_file_drop(const ServiceClient& client, std::string_view token,
                                       const FileDropRequest& request) {
  // Made once and used for both header and body. A second call would give another boundary, and
  // the receiver could not split the body.
  const std::string boundary = make_multipart_boundary(kMultipartBoundaryPrefix);
  auto sent = send_raw(client, HttpMethod::kPost, "/file-drops", token, multipart_content_type(boundary),
                       file_drop_body(request, boundary));
  return answer_with<FileDropBatch>(std::move(sent), kInvalidFileDropJson);
}

Result<FileDropBatch> get_file_drop_status(const ServiceClient& client, std::string_view token,
                                           std::string_view batch_id) {
  // The id is a single segment, so b/1 is requested as /file-drops/b%2F1.
  ASSIGN_OR_RETURN(auto id, path_id(batch_id));
  return request_value<FileDropBatch>(client, HttpMethod::kGet, "/file-drops/" + id, token);
}

Result<std::vector<PinnedApplicationDto>> list_pinned_applications(const ServiceClient& client,
                                                                   std::string_view token) {
  ASSIGN_OR_RETURN(
      auto list, request_value<PinnedApplicationListResponse>(client, HttpMethod::kGet, "/pinned-applications", token));
  // The move is written out because a member of a local is not moved by return on its own; without
  // it the vector would be copied.
  return std::move(list.applications);
}

Result<PinnedApplicationDto> upsert_pinned_application(const ServiceClient& client, std::string_view token,
                                                       const PinnedApplicationUpsertRequest& request) {
  return request_value<PinnedApplicationDto>(client, HttpMethod::kPut, "/pinned-applications/by-target", token,
                                             body_of(request));
}

Result<void> delete_pinned_application(const ServiceClient& client, std::string_view token, std::string_view id) {
  ASSIGN_OR_RETURN(auto segment, path_id(id));
  auto sent = send_request(client, HttpMethod::kDelete, "/pinned-applications/" + segment, token);
  // This has to come before answer_discarded, where a 404 would become an error. sent is tested
  // first because a failed send holds no response to ask for a status.
  if (sent && sent.value().status() == kHttpNotFound) return {};
  return answer_discarded(std::move(sent));
}

}  // namespace murtavine::app::knowledge
