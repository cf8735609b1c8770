// Feeds arbitrary JSON to every knowledge record reader. A refusal must say why; a value that
// reads must write, what is written must read again, and from then on the text must not change.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "murtavine/app/knowledge/record_codecs.hpp"
#include "murtavine/app/knowledge/records.hpp"

namespace {

using namespace murtavine;
using namespace murtavine::app::knowledge;

template <class T>
void check_codec(const Codec<T>& codec, const nlohmann::json& value) {
  auto first = read_with(codec, value);
  if (!first) {
    if (first.error().message.empty()) std::abort();
    return;
  }
  const std::string once = codec.write(first.value()).dump();
  auto second = read_with(codec, nlohmann::json::parse(once));
  if (!second) std::abort();
  const std::string twice = codec.write(second.value()).dump();
  auto third = read_with(codec, nlohmann::json::parse(twice));
  if (!third || codec.write(third.value()).dump() != twice) std::abort();
}

template <class T>
void check_record(const Record<T>& record, const nlohmann::json& value) {
  check_codec(record_codec(record), value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return 0;
  check_codec(knowledge_tree_codec(), value);
  check_record(knowledge_tree_entry_record(), value);
  check_record(document_record(), value);
  check_record(document_update_result_record(), value);
  check_record(document_live_sync_result_record(), value);
  check_record(brain_handoff_result_record(), value);
  check_record(document_update_request_record(), value);
  check_record(document_live_sync_request_record(), value);
  check_record(brain_handoff_request_record(), value);
  check_record(folder_member_record(), value);
  check_codec(knowledge_folder_codec(), value);
  check_codec(knowledge_folders_response_codec(), value);
  check_record(folder_member_input_record(), value);
  check_codec(folder_member_input_list_codec(), value);
  check_record(folder_create_request_record(), value);
  check_record(folder_update_request_record(), value);
  check_record(folder_member_update_request_record(), value);
  check_record(folder_member_add_request_record(), value);
  check_record(file_drop_upload_file_record(), value);
  check_codec(file_drop_upload_list_codec(), value);
  check_record(file_drop_file_record(), value);
  check_codec(file_drop_batch_codec(), value);
  check_record(pinned_application_record(), value);
  check_record(pinned_application_list_record(), value);
  check_record(pinned_application_upsert_request_record(), value);
  return 0;
}
