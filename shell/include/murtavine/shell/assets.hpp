#pragma once
// The embedded web assets: one brotli stream per file, looked up by path.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "murtavine/shell/result.hpp"

namespace murtavine::shell {

struct AssetEntry {
  std::string_view key;       // "/index.html", "/assets/index-abc123.js"
  const uint8_t* data;        // brotli stream
  std::size_t size;           // compressed size
  std::size_t original_size;  // size after decompression
};

// A sorted (by key) table with static storage.
class AssetTable {
 public:
  constexpr AssetTable() = default;
  constexpr explicit AssetTable(std::span<const AssetEntry> entries) : entries_(entries) {}
  const AssetEntry* find(std::string_view key) const;  // exact match, or null
  std::span<const AssetEntry> entries() const { return entries_; }

 private:
  std::span<const AssetEntry> entries_;
};

struct ServedAsset {
  std::string key;           // the entry that answered
  std::string content_type;  // e.g. "text/html"
  std::string body;          // decompressed bytes
};

// The request path as a table key: trailing "/" dropped, percent-escapes decoded, "" -> "/index.html".
std::string asset_key_for_path(std::string_view path);
// Exact key, then key + ".html", then key + "/index.html", then "/index.html"; null when the
// table lacks even the entry document.
const AssetEntry* lookup_asset(const AssetTable& table, std::string_view key);
// Content type by the content's signature where recognised, else by the path's extension
// ("image/svg+xml" always by extension); "text/html" for a path without a known extension.
std::string asset_content_type(std::string_view path, std::string_view content);
// Decompresses one brotli stream (nothing is cached).
Result<std::string> brotli_decompress(std::span<const uint8_t> data, std::size_t expected_size);
// The whole path: key, lookup, decompress, content type.
Result<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path);

}  // namespace murtavine::shell
