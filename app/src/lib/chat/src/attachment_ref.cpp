/*
 * Reads and writes attachment references whose "kind" value selects one of two record tables.
 * Reading finds the tag in either an object or an array, then hands the remaining data to the
 * matching table, which fills a fresh form. Writing goes the other way, from the variant's active
 * form to a tag followed by that form's fields. The codec at the end joins both directions for the
 * shared reader.
 */
#include "murtavine/app/chat/attachment_ref.hpp"

#include <utility>

namespace murtavine::app::chat {
namespace {

// What the reader names when the value is neither object nor array.
constexpr std::string_view kExpectedEnum = "internally tagged enum ChatAttachmentRef";

// Lists both accepted tags, so a new kind must be added here as well as in read_kind and
// write_attachment_ref.
std::string unknown_variant(std::string_view kind) {
  return "unknown variant `" + std::string(kind) + "`, expected `" + std::string(kKindMurtavineDocument) + "` or `" +
         std::string(kKindFileAsset) + "`";
}

template <class Form>
std::optional<ReadError> read_form(const Record<Form>& record, const nlohmann::json& value, const ReadContext& ctx,
                                   ChatAttachmentRef& out) {
  // Read into a local first, so a failed read leaves the caller's reference as it was.
  Form form{};
  if (auto err = record.read_into(value, ctx, form)) return err;
  out.form = std::move(form);
  return std::nullopt;
}

std::optional<ReadError> read_kind(const nlohmann::json& kind, const nlohmann::json& rest, const ReadContext& ctx,
                                   ChatAttachmentRef& out) {
  // The type check must come before get_ref, which throws when the value does not hold a string.
  if (!kind.is_string()) return invalid_type(kind, "variant identifier");
  const auto& name = kind.get_ref<const std::string&>();
  if (name == kKindMurtavineDocument) return read_form(murtavine_document_attachment_record(), rest, ctx, out);
  if (name == kKindFileAsset) return read_form(file_asset_attachment_record(), rest, ctx, out);
  return ReadError{unknown_variant(name)};
}

}  // namespace

const Record<MurtavineDocumentAttachment>& murtavine_document_attachment_record() {
  using T = MurtavineDocumentAttachment;
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const Record<T> r{
      "variant ChatAttachmentRef::MurtavineDocument",
      {field("document_id", &T::document_id), field("path", &T::path), field("filename", &T::filename),
       field("content_type", &T::content_type), field("size_bytes", &T::size_bytes), field("status", &T::status)}};
  return r;
}

const Record<FileAssetAttachment>& file_asset_attachment_record() {
  using T = FileAssetAttachment;
  // Field order matters for the array form, where values are matched by position: file_id comes
  // first, then pointer_id.
  static const Record<T> r{"variant ChatAttachmentRef::FileAsset",
                           {field("file_id", &T::file_id), field("pointer_id", &T::pointer_id), field("path", &T::path),
                            field("filename", &T::filename), field("content_type", &T::content_type),
                            field("size_bytes", &T::size_bytes), field("status", &T::status)}};
  return r;
}

std::optional<ReadError> read_attachment_ref(const nlohmann::json& value, const ReadContext& ctx,
                                             ChatAttachmentRef& out) {
  if (value.is_object()) {
    const auto kind = value.find("kind");
    if (kind == value.end()) return ReadError{"missing field `kind`"};
    // The form's table does not know "kind", so the reader skips it like any unknown key.
    return read_kind(*kind, value, ctx, out);
  }
  if (value.is_array()) {
    if (value.empty()) return ReadError{"invalid length 0, expected " + std::string(kExpectedEnum)};
    // Drops the tag and keeps the values. ["file_asset", "f1", "p1"] leaves ["f1", "p1"], and a
    // lone tag leaves an empty array for the table to judge.
    const nlohmann::json rest(value.begin() + 1, value.end());
    return read_kind(value.front(), rest, ctx, out);
  }
  return invalid_type(value, kExpectedEnum);
}

nlohmann::ordered_json write_attachment_ref(const ChatAttachmentRef& ref) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  std::visit(
      [&out](const auto& form) {
        using Form = std::decay_t<decltype(form)>;
        nlohmann::ordered_json fields;
        if constexpr (std::is_same_v<Form, MurtavineDocumentAttachment>) {
          out["kind"] = kKindMurtavineDocument;
          fields = write_record(murtavine_document_attachment_record(), form);
        } else {
          // This branch takes whatever is not a document, so a third variant type would land here.
          out["kind"] = kKindFileAsset;
          fields = write_record(file_asset_attachment_record(), form);
        }
        // The tag was inserted first and ordered_json keeps insertion order, so "kind" leads the
        // output. Values can be moved because fields is a local about to be dropped.
        for (auto it = fields.begin(); it != fields.end(); ++it) out[it.key()] = std::move(*it);
      },
      ref.form);
  return out;
}

}  // namespace murtavine::app::chat

namespace murtavine {
template <>
const Codec<app::chat::ChatAttachmentRef>& default_codec<app::chat::ChatAttachmentRef>() {
  // Reader and writer are registered as a pair, so lists and command arguments use the same tagged
  // form in both directions.
  static const Codec<app::chat::ChatAttachmentRef> codec{&app::chat::read_attachment_ref,
                                                         &app::chat::write_attachment_ref};
  return codec;
}
}  // namespace murtavine
