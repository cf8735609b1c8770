// The values a build sets: version, update endpoint and key. Kept apart from the rest of the
// context so that a build can package other values without touching it.
#include "murtavine/packaging/context.hpp"
#include "murtavine_build_settings.hpp"

namespace murtavine::packaging {

std::string_view version_text() { return build_settings::kVersion; }
std::string_view updater_endpoint() { return build_settings::kUpdaterEndpoint; }
std::string_view updater_pubkey() { return build_settings::kUpdaterPubkey; }

}  // namespace murtavine::packaging
