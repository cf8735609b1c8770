#pragma once
// One entry of the system credential store (the Secret Service on this platform), named by a
// service and a user name. Every call is synchronous.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "murtavine/shell/result.hpp"

namespace murtavine::shell {

class CredentialEntry {
 public:
  // Opens the entry: connects to the credential store. Fails with the store's description when
  // it cannot be reached.
  static Result<CredentialEntry> open(std::string service, std::string user);

  CredentialEntry(CredentialEntry&&) noexcept;
  CredentialEntry& operator=(CredentialEntry&&) noexcept;
  ~CredentialEntry();

  // Creates or replaces the secret.
  Result<void> set_secret(std::string_view secret);
  // The stored text; nullopt when nothing is stored. A stored value that is not valid UTF-8
  // text is a failure.
  Result<std::optional<std::string>> get_secret();
  // Deletes the entry; false when there was none.
  Result<bool> remove();

 private:
  struct Impl;
  explicit CredentialEntry(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace murtavine::shell
