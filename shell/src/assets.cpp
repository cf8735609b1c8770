/*
 * Turns a request path into an embedded asset: the path becomes a table key, the key is looked up
 * with fallbacks, the entry is decompressed, and a content type is chosen from its bytes and name.
 * serve_asset runs these steps in that order and is the only one that joins them. Unknown paths
 * end at the entry document, so a page that does its own routing still loads. The functions keep
 * no state between calls and only read the table.
 */
#include "murtavine/shell/assets.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include <brotli/decode.h>

namespace murtavine::shell {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Content shorter than the signature is no special case: substr clamps the length and the
// comparison then fails.
bool starts_with_bytes(std::string_view content, std::string_view magic) {
  return content.substr(0, magic.size()) == magic;
}

// Content types recognised from the bytes themselves.
std::string sniff(std::string_view content) {
  using namespace std::string_view_literals;
  if (starts_with_bytes(content, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (starts_with_bytes(content, "\xFF\xD8\xFF"sv)) return "image/jpeg";
  if (starts_with_bytes(content, "GIF87a"sv) || starts_with_bytes(content, "GIF89a"sv)) return "image/gif";
  // Bytes 4 to 7 of a RIFF file hold its size, so the format name is compared at offset 8, which
  // needs at least 12 bytes.
  if (content.size() >= 12 && starts_with_bytes(content, "RIFF"sv) && content.substr(8, 4) == "WEBP"sv)
    return "image/webp";
  if (content.size() >= 12 && starts_with_bytes(content, "RIFF"sv) && content.substr(8, 4) == "WAVE"sv)
    return "audio/wav";
  if (starts_with_bytes(content, "ID3"sv)) return "audio/mpeg";
  // The mask keeps the three remaining sync bits and the two layer bits and drops the version and
  // checksum bits. For example 0xFB & 0xE6 is 0xE2, a match, while the JPEG byte 0xD8 gives 0xC0.
  if (content.size() >= 2 && static_cast<unsigned char>(content[0]) == 0xFF &&
      (static_cast<unsigned char>(content[1]) & 0xE6) == 0xE2)
    return "audio/mpeg";  // MPEG audio frame sync, layer III
  if (starts_with_bytes(content, "OggS"sv)) return "audio/ogg";
  if (starts_with_bytes(content, "%PDF-"sv)) return "application/pdf";
  if (starts_with_bytes(content, "wOFF"sv)) return "font/woff";
  if (starts_with_bytes(content, "wOF2"sv)) return "font/woff2";
  // The sv suffix matters here: it keeps the zero bytes. As a plain C string this signature would
  // end at its first byte, and an empty signature matches any content.
  if (starts_with_bytes(content, "\x00\x00\x01\x00"sv)) return "image/x-icon";
  // HTML: leading white space, then a doctype or an html/head tag.
  std::size_t i = 0;
  if (starts_with_bytes(content, "\xEF\xBB\xBF"sv)) i = 3;
  while (i < content.size() && std::isspace(static_cast<unsigned char>(content[i]))) ++i;
  // Sixteen characters cover the longest tag tested below, "<!doctype html", which has 14.
  const auto head = lower(content.substr(i, 16));
  if (head.starts_with("<!doctype html") || head.starts_with("<html") || head.starts_with("<head")) return "text/html";
  return {};
}

std::string by_extension(std::string_view path) {
  const auto slash = path.rfind('/');
  // Only the last segment is searched for a dot, so the directory in "/v1.2/readme" does not
  // supply an extension.
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  const auto ext = lower(name.substr(dot + 1));
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 21> kTypes{{
      {"html", "text/html"},      {"htm", "text/html"},     {"js", "text/javascript"},    {"mjs", "text/javascript"},
      {"css", "text/css"},        {"svg", "image/svg+xml"}, {"png", "image/png"},         {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},     {"gif", "image/gif"},     {"webp", "image/webp"},       {"ico", "image/x-icon"},
      {"mp3", "audio/mpeg"},      {"wav", "audio/wav"},     {"json", "application/json"}, {"map", "application/json"},
      {"woff", "font/woff"},      {"woff2", "font/woff2"},  {"txt", "text/plain"},        {"wasm", "application/wasm"},
      {"pdf", "application/pdf"},
  }};
  for (const auto& [e, type] : kTypes)
    if (e == ext) return std::string(type);
  return {};
}

}  // namespace

// Binary search, so the entries must be sorted by key in ascending byte order; an unsorted table
// would miss keys it contains. The result points into the table and must not outlive it.
const AssetEntry* AssetTable::find(std::string_view key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const AssetEntry& e, std::string_view k) { return e.key < k; });
  return it != entries_.end() && it->key == key ? &*it : nullptr;
}

std::string asset_key_for_path(std::string_view path) {
  // Only the path: a query or fragment never names an asset.
  path = path.substr(0, std::min(path.find('?'), path.find('#')));
  std::string key;
  key.reserve(path.size() + 1);
  for (std::size_t i = 0; i < path.size(); ++i) {
    // Decodes one escape: "%20" gives 2 * 16 + 0 = 32, a space. An incomplete or non-hex escape
    // such as "%2" or "%zz" is kept as it stands. The query was cut off beforehand, so an encoded
    // "%3F" stays part of the key, and decoded text is not decoded again.
    if (path[i] == '%' && i + 2 < path.size()) {
      const int hi = hex_value(path[i + 1]), lo = hex_value(path[i + 2]);
      if (hi >= 0 && lo >= 0) {
        key.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    key.push_back(path[i]);
  }
  while (!key.empty() && key.back() == '/') key.pop_back();
  // Both "" and "/" arrive here empty, since trailing slashes were removed.
  if (key.empty()) return "/index.html";
  if (key.front() != '/') key.insert(key.begin(), '/');
  return key;
}

// For "/about" this tries "/about", "/about.html", "/about/index.html" and finally "/index.html".
// The result is null only when the table lacks that last key as well.
const AssetEntry* lookup_asset(const AssetTable& table, std::string_view key) {
  if (const auto* e = table.find(key)) return e;
  if (const auto* e = table.find(std::string(key) + ".html")) return e;
  if (const auto* e = table.find(std::string(key) + "/index.html")) return e;
  return table.find("/index.html");
}

// Bytes win over the name, so a PNG stored as "a.jpg" is served as image/png. An .svg name is
// settled first, before any sniffing. Scripts and styles have no signature above and so get their
// type from the extension.
std::string asset_content_type(std::string_view path, std::string_view content) {
  auto ext_type = by_extension(path);
  if (ext_type == "image/svg+xml") return ext_type;
  if (auto sniffed = sniff(content); !sniffed.empty()) return sniffed;
  if (!ext_type.empty()) return ext_type;
  return "text/html";
}

Result<std::string> brotli_decompress(std::span<const uint8_t> data, std::size_t expected_size) {
  std::string out(expected_size, '\0');
  // Passed in as the buffer's capacity and returned as the number of bytes written. A stream that
  // is too long fails in the decoder; one that is too short is caught by comparing the sizes.
  std::size_t decoded = expected_size;
  const auto rc = BrotliDecoderDecompress(data.size(), data.data(), &decoded, reinterpret_cast<uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || decoded != expected_size) return Failure{"embedded asset is corrupt"};
  return out;
}

Result<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path) {
  const auto key = asset_key_for_path(request_path);
  const auto* entry = lookup_asset(table, key);
  if (!entry) return Failure{"asset table has no entry document"};
  ASSIGN_OR_RETURN(auto body, brotli_decompress({entry->data, entry->size}, entry->original_size));
  ServedAsset served;
  // Records the entry that was found, which after a fallback differs from the key asked for.
  served.key = std::string(entry->key);
  // The requested path names the type; a fallback to the entry document sniffs as HTML.
  served.content_type = asset_content_type(entry->key == key ? entry->key : std::string_view(key), body);
  served.body = std::move(body);
  return served;
}

}  // namespace murtavine::shell
