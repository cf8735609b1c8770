// Feeds arbitrary text to the readers of the integration and administration records: any
// input must give a record or a reader text, never a crash; a record read must write back and
// read again to the same JSON.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "murtavine/app/admin/records.hpp"
#include "murtavine/client/json_document.hpp"
#include "murtavine/app/integrations/records.hpp"
#include "murtavine/app/oauth/sign_in.hpp"

namespace {

using namespace murtavine;

template <class T>
void read_one(const JsonDocument& doc) {
  auto first = read_value<T>(doc.value(), &doc);
  if (!first) {
    if (first.error().message.empty()) __builtin_trap();
    return;
  }
  const auto written = write_value(first.value());
  auto again = read_value<T>(nlohmann::json::parse(written.dump()));
  if (!again || write_value(again.value()) != written) __builtin_trap();
}

template <class... T>
void read_all(const JsonDocument& doc) {
  (read_one<T>(doc), ...);
  (read_one<std::vector<T>>(doc), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The callback's query decoder sees raw bytes too.
  (void)app::oauth::parse_form_urlencoded(text);
  (void)app::oauth::query_state(text);
  auto doc = parse_json_document(text);
  if (!doc) return 0;
  using namespace murtavine::app::integrations;
  read_all<McpConnection, ManagedMcpApp, McpConnectionRequest, McpConnectionUpdateRequest, GoogleIntegrationStatus,
           MicrosoftIntegrationStatus, NotionConnectionStatus, SlackConnectionStatus, IntegrationSettingsStatus,
           McpIntegrationAuthUrlResponse, GoogleIntegrationAuthUrlResponse, MicrosoftIntegrationAuthUrlResponse>(
      doc.value());
  using namespace murtavine::app::admin;
  read_all<AdminUser, AdminInvite, WorkspaceEmailSetup>(doc.value());
  return 0;
}
