#pragma once
// minisign public keys and signatures, verified with Ed25519 (libsodium).
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "murtavine/shell/result.hpp"

namespace murtavine::updater {

using shell::Failure;
using shell::Result;

inline constexpr std::size_t kKeyIdBytes = 8;
inline constexpr std::size_t kPublicKeyBytes = 32;
inline constexpr std::size_t kSignatureBytes = 64;
// Signatures are small; anything larger is not one.
inline constexpr std::size_t kMaxSignatureText = std::size_t{64} * 1024;

struct MinisignPublicKey {
  std::array<uint8_t, kKeyIdBytes> key_id{};
  std::array<uint8_t, kPublicKeyBytes> key{};

  // Accepts the key file's text, its base64 form (the packaged setting) or the key line alone.
  static Result<MinisignPublicKey> parse(std::string_view text);
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature covers BLAKE2b-512 of the file; "Ed": the file
  std::array<uint8_t, kKeyIdBytes> key_id{};
  std::array<uint8_t, kSignatureBytes> signature{};
  std::string trusted_comment;
  std::array<uint8_t, kSignatureBytes> global_signature{};

  // The .minisig file's text.
  static Result<MinisignSignature> parse(std::string_view text);
  // Base64 of the .minisig file's text, as update manifests carry it.
  static Result<MinisignSignature> parse_base64(std::string_view text);
};

// Both check the key id, the file signature and the global signature over the signature and the
// trusted comment.
Result<void> verify(const MinisignPublicKey& key, const MinisignSignature& sig, std::span<const uint8_t> data);
// Reads the open file from its start; prehashed signatures are checked without holding the file
// in memory. Files above `max_bytes` are refused.
Result<void> verify_fd(const MinisignPublicKey& key, const MinisignSignature& sig, int fd, std::size_t max_bytes);

// Standard base64 (with padding); white space is ignored. Empty on failure.
Result<std::string> base64_decode(std::string_view text);

}  // namespace murtavine::updater
