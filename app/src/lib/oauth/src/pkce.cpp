/*
 * Makes the two PKCE values, a random verifier and the SHA-256 challenge derived from it. Both
 * pass through the same unpadded URL-safe base64, so they fit into a query without escaping.
 */
#include "murtavine/app/oauth/pkce.hpp"

#include <array>
#include <cstdlib>
#include <mutex>

#include <sodium.h>

namespace murtavine::app::oauth {
namespace {

// 72 bytes are 576 bits, exactly 96 characters of 6 bits each.
constexpr std::size_t kVerifierBytes = 72;

void ensure_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Without a working random source no flow may run.
    if (sodium_init() < 0) std::abort();
  });
}

std::string base64url(const unsigned char* data, std::size_t size) {
  constexpr int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  // The length includes a closing NUL, which the resize below cuts off: 32 bytes give 44, then 43.
  std::string out(sodium_base64_encoded_len(size, variant), '\0');
  sodium_bin2base64(out.data(), out.size(), data, size, variant);
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

}  // namespace

std::string generate_pkce_verifier() {
  ensure_sodium();
  std::array<unsigned char, kVerifierBytes> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  std::string verifier = base64url(bytes.data(), bytes.size());
  // The compiler may not optimise this wipe away, as it could a plain memset.
  sodium_memzero(bytes.data(), bytes.size());
  return verifier;
}

std::string pkce_s256_challenge(std::string_view verifier) {
  ensure_sodium();
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size());
  return base64url(digest.data(), digest.size());
}

}  // namespace murtavine::app::oauth
