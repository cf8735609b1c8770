#pragma once
// ChatAttachmentRef: an attachment reference tagged by "kind", shared by uploads, messages and turns.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "murtavine/client/record.hpp"

namespace murtavine::app::chat {

// "kind": "murtavine_document": a knowledge document.
struct MurtavineDocumentAttachment {
  std::string document_id;
  std::string path;
  std::string filename;
  std::string content_type;
  std::uint64_t size_bytes = 0;
  std::string status;
  friend bool operator==(const MurtavineDocumentAttachment&, const MurtavineDocumentAttachment&) = default;
};

// "kind": "file_asset": an uploaded file.
struct FileAssetAttachment {
  std::string file_id;
  std::string pointer_id;
  std::string path;
  std::string filename;
  std::string content_type;
  std::uint64_t size_bytes = 0;
  std::string status;
  friend bool operator==(const FileAssetAttachment&, const FileAssetAttachment&) = default;
};

inline constexpr std::string_view kKindMurtavineDocument = "murtavine_document";
inline constexpr std::string_view kKindFileAsset = "file_asset";

struct ChatAttachmentRef {
  std::variant<MurtavineDocumentAttachment, FileAssetAttachment> form;
  friend bool operator==(const ChatAttachmentRef&, const ChatAttachmentRef&) = default;
};

const Record<MurtavineDocumentAttachment>& murtavine_document_attachment_record();
const Record<FileAssetAttachment>& file_asset_attachment_record();

// Reads an object with a "kind" tag (any position) or the array form [kind, values...].
std::optional<ReadError> read_attachment_ref(const nlohmann::json& value, const ReadContext& ctx,
                                             ChatAttachmentRef& out);
// {"kind", then the form's keys in order}.
nlohmann::ordered_json write_attachment_ref(const ChatAttachmentRef& ref);

}  // namespace murtavine::app::chat

namespace murtavine {
// Lets the shared reader treat ChatAttachmentRef like any other field type
// (lists of references, optional lists, command arguments).
template <>
const Codec<app::chat::ChatAttachmentRef>& default_codec<app::chat::ChatAttachmentRef>();
}  // namespace murtavine
