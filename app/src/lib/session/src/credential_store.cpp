#include "murtavine/app/session/credential_store.hpp"

#include <string>

namespace murtavine::app::session {

Result<shell::CredentialEntry> refresh_token_entry() {
  auto entry = shell::CredentialEntry::open(std::string(kCredentialService), std::string(kCredentialUser));
  if (!entry) return backend_error(std::string(kSecureStorageFailedPrefix) + entry.error());
  return std::move(entry).value();
}

Result<void> store_refresh_token(std::string_view token) {
  ASSIGN_OR_RETURN(auto entry, refresh_token_entry());
  auto stored = entry.set_secret(token);
  if (!stored) return backend_error(std::string(kStoreFailedPrefix) + stored.error());
  return {};
}

Result<std::optional<std::string>> read_refresh_token() {
  ASSIGN_OR_RETURN(auto entry, refresh_token_entry());
  auto secret = entry.get_secret();
  if (!secret) return backend_error(std::string(kReadFailedPrefix) + secret.error());
  return std::move(secret).value();
}

Result<void> clear_refresh_token() {
  ASSIGN_OR_RETURN(auto entry, refresh_token_entry());
  auto removed = entry.remove();
  if (!removed) return backend_error(std::string(kClearFailedPrefix) + removed.error());
  return {};
}

}  // namespace murtavine::app::session
