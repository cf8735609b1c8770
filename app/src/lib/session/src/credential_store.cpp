/*
 * Keeps one refresh token in the secure store. Each operation opens the same service and user
 * entry anew, then writes, reads or removes its secret. A failed step returns at once, with a
 * prefix that tells opening, storing, reading and clearing apart.
 */
#include "murtavine/app/session/credential_store.hpp"

#include <string>

namespace murtavine::app::session {
namespace {

// The secure store's own text behind what was being done.
auto with_prefix(std::string_view prefix) {
  // The lambda holds a view, so the prefix text must outlive it; the callers pass constants.
  return [prefix](const std::string& error) { return backend_error(std::string(prefix) + error); };
}

}  // namespace

Result<shell::CredentialEntry> refresh_token_entry() {
  ASSIGN_OR_RETURN(auto entry,
                   shell::CredentialEntry::open(std::string(kCredentialService), std::string(kCredentialUser)),
                   with_prefix(kSecureStorageFailedPrefix));
  return entry;
}

Result<void> store_refresh_token(std::string_view token) {
  ASSIGN_OR_RETURN(auto entry, refresh_token_entry());
  RETURN_IF_ERROR(entry.set_secret(token), with_prefix(kStoreFailedPrefix));
  return {};
}

Result<std::optional<std::string>> read_refresh_token() {
  ASSIGN_OR_RETURN(auto entry, refresh_token_entry());
  ASSIGN_OR_RETURN(auto secret, entry.get_secret(), with_prefix(kReadFailedPrefix));
  return secret;
}

Result<void> clear_refresh_token() {
  ASSIGN_OR_RETURN(auto entry, refresh_token_entry());
  RETURN_IF_ERROR(entry.remove(), with_prefix(kClearFailedPrefix));
  return {};
}

}  // namespace murtavine::app::session
