// Feeds arbitrary JSON to every chat record reader. A value that reads must write, and what is
// written must read again to the same text; the upload body's header lines must stay three
// whatever the file name and content type hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "murtavine/app/chat/endpoints.hpp"
#include "murtavine/app/chat/records.hpp"

namespace {

using namespace murtavine;
using namespace murtavine::app::chat;

template <class T>
void check_round_trip(const nlohmann::json& value) {
  auto first = read_value<T>(value);
  if (!first) {
    if (first.error().message.empty()) std::abort();
    return;
  }
  const std::string written = write_value(first.value()).dump();
  auto second = read_value<T>(nlohmann::json::parse(written));
  if (!second || write_value(second.value()).dump() != written) std::abort();
}

void check_upload_headers(std::string_view data) {
  const std::size_t split = data.size() / 2;
  const ChatAttachmentUploadFile file{std::string(data.substr(0, split)), std::string(data.substr(split)), {}};
  const std::string body = chat_attachment_upload_body("B", file);
  const std::size_t head_end = body.find("\r\n\r\n");
  if (head_end == std::string::npos) std::abort();
  // Line ends up to and including the one that closes the Content-Type line.
  std::size_t lines = 0;
  for (std::size_t i = 0; i <= head_end; ++i) {
    if (body[i] == '\r' && body[i + 1] == '\n') ++lines;
  }
  if (lines != 3 || body.rfind("--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"", 0) != 0) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_upload_headers(text);
  const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return 0;
  check_round_trip<ChatAttachmentRef>(value);
  check_round_trip<ChatProject>(value);
  check_round_trip<std::vector<ChatProject>>(value);
  check_round_trip<ChatConversationSummary>(value);
  check_round_trip<ChatConversationList>(value);
  check_round_trip<ChatMessage>(value);
  check_round_trip<ChatConversation>(value);
  check_round_trip<ChatAttachmentUploadFile>(value);
  check_round_trip<ChatPartialRecoveryRequest>(value);
  check_round_trip<ChatPartialRecoveryResponse>(value);
  check_round_trip<AgentRunEvent>(value);
  check_round_trip<AgentRun>(value);
  return 0;
}
