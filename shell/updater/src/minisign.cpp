/*
 * Reads minisign public keys and signatures and checks them with libsodium against bytes in memory
 * or an open file. Text is split into lines and base64-decoded into fixed-size records, whose
 * length is checked before fields are copied out. Both verify functions reduce their input to the
 * message that was signed, a BLAKE2b digest for prehashed signatures or the bytes themselves for
 * legacy ones, and hand it to check_signatures, which checks the file signature and then the
 * trusted comment.
 */
#include "murtavine/updater/minisign.hpp"

#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

namespace murtavine::updater {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::size_t kAlgBytes = 2;
constexpr std::size_t kKeyRecordBytes = kAlgBytes + kKeyIdBytes + kPublicKeyBytes;  // 42
constexpr std::size_t kSigRecordBytes = kAlgBytes + kKeyIdBytes + kSignatureBytes;  // 74
constexpr std::size_t kReadChunk = std::size_t{64} * 1024;

// The function-local static runs sodium_init once, even when several threads arrive together, and
// keeps its result. A return of 1 means the library was already initialised, so only negative
// values count as failure.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Returns views into `text`, so `text` must outlive them. CRLF endings are accepted, and empty
// lines at the end are dropped so that a final newline does not add to the line counts the parsers
// compare: "a\r\nb\n" gives a, b. Empty lines in the middle stay.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto nl = text.find('\n', start);
    auto line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Does no bounds check: `from` must hold at least offset + N bytes. The callers compare the
// record's exact size first.
template <std::size_t N>
void copy_into(std::array<uint8_t, N>& out, const std::string& from, std::size_t offset) {
  std::memcpy(out.data(), from.data() + offset, N);
}

// The 42 bytes are "Ed", then the key id, then the Ed25519 key. The size check must come first,
// since the copies rely on it.
Result<MinisignPublicKey> parse_key_line(std::string_view line) {
  auto raw = base64_decode(line);
  if (!raw || raw.value().size() != kKeyRecordBytes) return Failure{"the update public key is malformed"};
  const auto& bytes = raw.value();
  if (bytes.compare(0, kAlgBytes, "Ed") != 0) return Failure{"the update public key is not an Ed25519 minisign key"};
  MinisignPublicKey key;
  copy_into(key.key_id, bytes, kAlgBytes);
  copy_into(key.key, bytes, kAlgBytes + kKeyIdBytes);
  return key;
}

Result<MinisignPublicKey> parse_key_file(std::string_view text) {
  auto lines = split_lines(text);
  if (lines.size() != 2 || !lines[0].starts_with("untrusted comment:"))
    return Failure{"the update public key is malformed"};
  return parse_key_line(lines[1]);
}

}  // namespace

Result<std::string> base64_decode(std::string_view text) {
  if (!sodium_ready()) return Failure{"the crypto library failed to start"};
  // An upper bound for the decoded size; the 3 extra bytes cover a last group that is not full. 56
  // characters reserve 45 bytes and decode to 42, and `len` then trims the rest.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  // Given an end pointer, sodium_base642bin can succeed after stopping at a character it does not
  // know. Comparing `end` with the end of the text refuses such a partly read input.
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), " \t\r\n",
                        &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return Failure{"invalid base64"};
  out.resize(len);
  return out;
}

Result<MinisignPublicKey> MinisignPublicKey::parse(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  while (!text.empty() && (text.front() == '\n' || text.front() == '\r' || text.front() == ' ')) text.remove_prefix(1);
  if (text.starts_with("untrusted comment:")) return parse_key_file(text);
  // Without a comment line the text is base64 of either the bare key record or a whole key file.
  // The decoded length tells them apart: exactly 42 bytes is a record, anything else must parse as
  // the two-line file.
  auto decoded = base64_decode(text);
  if (!decoded) return Failure{"the update public key is malformed"};
  if (decoded.value().size() == kKeyRecordBytes) return parse_key_line(text);
  return parse_key_file(decoded.value());
}

Result<MinisignSignature> MinisignSignature::parse(std::string_view text) {
  const auto bad = [] { return Failure{"the update signature is malformed"}; };
  // Bounds the work before anything is split or decoded; parse_base64 applies the same limit to
  // the encoded text.
  if (text.size() > kMaxSignatureText) return bad();
  auto lines = split_lines(text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
    return bad();
  auto record = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  if (!record || record.value().size() != kSigRecordBytes || !global || global.value().size() != kSignatureBytes)
    return bad();
  MinisignSignature sig;
  // "ED" marks a signature over the file's digest and "Ed" one over the file itself. The flag set
  // here decides which message the verify functions build.
  const auto alg = std::string_view(record.value()).substr(0, kAlgBytes);
  if (alg == "ED")
    sig.prehashed = true;
  else if (alg != "Ed")
    return Failure{"the update signature uses an unsupported algorithm"};
  copy_into(sig.key_id, record.value(), kAlgBytes);
  copy_into(sig.signature, record.value(), kAlgBytes + kKeyIdBytes);
  sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  copy_into(sig.global_signature, global.value(), 0);
  return sig;
}

Result<MinisignSignature> MinisignSignature::parse_base64(std::string_view text) {
  if (text.size() > kMaxSignatureText) return Failure{"the update signature is malformed"};
  auto decoded = base64_decode(text);
  if (!decoded) return Failure{"the update signature is not valid base64"};
  return parse(decoded.value());
}

namespace {

Result<void> check_signatures(const MinisignPublicKey& key, const MinisignSignature& sig, const unsigned char* msg,
                              std::size_t msg_len) {
  // Compared first so that a wrong key gets its own message. The id only selects an error; the
  // signature checks below do the proving.
  if (sig.key_id != key.key_id) return Failure{"the update was signed with another key"};
  if (crypto_sign_verify_detached(sig.signature.data(), msg, msg_len, key.key.data()) != 0)
    return Failure{"the update signature does not verify"};
  // The global signature covers the file signature's bytes followed by the trusted comment, which
  // ties the comment to this one signature. The comment must not be relied on before this passes.
  std::vector<unsigned char> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(), key.key.data()) != 0)
    return Failure{"the update signature's trusted comment does not verify"};
  return {};
}

}  // namespace

Result<void> verify(const MinisignPublicKey& key, const MinisignSignature& sig, std::span<const uint8_t> data) {
  if (!sodium_ready()) return Failure{"the crypto library failed to start"};
  if (!sig.prehashed) return check_signatures(key, sig, data.data(), data.size());
  // The signer hashed with BLAKE2b at its full 64 bytes and no key; another length or a key would
  // give a different digest and fail each prehashed signature.
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
  return check_signatures(key, sig, digest.data(), digest.size());
}

Result<void> verify_fd(const MinisignPublicKey& key, const MinisignSignature& sig, int fd, std::size_t max_bytes) {
  if (!sodium_ready()) return Failure{"the crypto library failed to start"};
  // Whoever wrote the file through `fd` left the offset at its end, so reading starts with a
  // rewind. This also lets one descriptor be verified repeatedly.
  if (lseek(fd, 0, SEEK_SET) != 0) return Failure{"cannot read the downloaded update"};
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<unsigned char> whole;  // legacy signatures cover the file itself
  std::vector<unsigned char> chunk(kReadChunk);
  std::size_t total = 0;
  for (;;) {
    const ssize_t n = read(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failure{"cannot read the downloaded update"};
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
    // Checked before the chunk is hashed or stored, so the memory used for a legacy file stays
    // within `max_bytes`. A file of exactly `max_bytes` passes.
    if (total > max_bytes) return Failure{"the update package is too large"};
    if (sig.prehashed)
      crypto_generichash_update(&state, chunk.data(), static_cast<std::size_t>(n));
    else
      whole.insert(whole.end(), chunk.begin(), chunk.begin() + n);
  }
  if (!sig.prehashed) return check_signatures(key, sig, whole.data(), whole.size());
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash_final(&state, digest.data(), digest.size());
  return check_signatures(key, sig, digest.data(), digest.size());
}

}  // namespace murtavine::updater
