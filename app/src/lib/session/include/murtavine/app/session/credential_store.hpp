/*
 * Keeps one refresh token in the platform's credential store, under a fixed service and user name.
 * Storing, reading and clearing each report failure through Result, with a message prefix for each
 * kind of operation.
 */
#pragma once
// The refresh-token entry of the credential store.
#include <optional>
#include <string>
#include <string_view>

#include "murtavine/client/error.hpp"
#include "murtavine/shell/credentials.hpp"

namespace murtavine::app::session {

// The credential-store entry of the refresh token.
inline constexpr std::string_view kCredentialService = "murtavine-app";
inline constexpr std::string_view kCredentialUser = "refresh-token";
inline constexpr std::string_view kSecureStorageFailedPrefix = "Failed to initialize secure storage: ";
inline constexpr std::string_view kStoreFailedPrefix = "Failed to store refresh token: ";
inline constexpr std::string_view kReadFailedPrefix = "Failed to read refresh token: ";
inline constexpr std::string_view kClearFailedPrefix = "Failed to clear refresh token: ";

Result<shell::CredentialEntry> refresh_token_entry();
Result<void> store_refresh_token(std::string_view token);
// An empty optional is a success; the read command answers it with null, not an error.
Result<std::optional<std::string>> read_refresh_token();
Result<void> clear_refresh_token();

}  // namespace murtavine::app::session
