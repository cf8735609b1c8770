#pragma once
// PKCE (S256) verifiers and challenges.
#include <string>
#include <string_view>

namespace murtavine::app::oauth {

// 96 base64url characters from 72 secure random bytes.
std::string generate_pkce_verifier();
// base64url (no padding) of SHA-256 over the verifier: 43 characters.
std::string pkce_s256_challenge(std::string_view verifier);

}  // namespace murtavine::app::oauth
