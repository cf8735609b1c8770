// Feeds arbitrary JSON to every knowledge record reader. A refusal must say why; a value that
// reads must write, what is written must read again, and from then on the text must not change.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "murtavine/app/knowledge/records.hpp"

namespace {

using namespace murtavine;
using namespace murtavine::app::knowledge;

// Takes one value through read and write until its text should have settled, and calls std::abort
// on a broken rule so that the fuzzer records the input as a crash.
template <class T>
void check(const nlohmann::json& value) {
  auto first = read_value<T>(value);
  if (!first) {
    // Refusing a value is a normal outcome, since the same JSON is offered to unrelated types;
    // only a refusal with an empty message aborts.
    if (first.error().message.empty()) std::abort();
    return;
  }
  // This text may differ from the input and is not compared with the next one; the comparison
  // below is between the second and third writing.
  const std::string once = write_value(first.value()).dump();
  // Parsing here keeps exceptions on, so written text that is not valid JSON also ends the run.
  auto second = read_value<T>(nlohmann::json::parse(once));
  if (!second) std::abort();
  const std::string twice = write_value(second.value()).dump();
  auto third = read_value<T>(nlohmann::json::parse(twice));
  if (!third || write_value(third.value()).dump() != twice) std::abort();
}

}  // namespace

// Empty input is not valid JSON, so it leaves at the discarded check before a reader is called.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The false turns exceptions off: malformed text gives a discarded value instead of a throw.
  const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return 0;
  check<KnowledgeTree>(value);
  check<KnowledgeTreeEntry>(value);
  check<Document>(value);
  check<KnowledgeDocumentUpdateResult>(value);
  check<KnowledgeDocumentToggleLiveSyncResult>(value);
  check<KnowledgeDocumentBrainHandoffResult>(value);
  check<KnowledgeDocumentUpdateRequest>(value);
  check<KnowledgeDocumentLiveSyncRequest>(value);
  check<KnowledgeDocumentBrainHandoffRequest>(value);
  check<KnowledgeFolderMember>(value);
  check<KnowledgeFolder>(value);
  check<KnowledgeFoldersResponse>(value);
  check<KnowledgeFolderMemberInput>(value);
  // Lists are checked on their own as well because the command arguments "members" and "files" are
  // read as whole vectors.
  check<std::vector<KnowledgeFolderMemberInput>>(value);
  check<KnowledgeFolderCreateRequest>(value);
  check<KnowledgeFolderUpdateRequest>(value);
  check<KnowledgeFolderMemberUpdateRequest>(value);
  check<KnowledgeFolderMemberAddRequest>(value);
  check<FileDropUploadFile>(value);
  check<std::vector<FileDropUploadFile>>(value);
  check<FileDropFile>(value);
  check<FileDropBatch>(value);
  check<PinnedApplicationDto>(value);
  check<PinnedApplicationListResponse>(value);
  check<PinnedApplicationUpsertRequest>(value);
  return 0;
}
