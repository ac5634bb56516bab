// The web interface stored in the program: every file of the web build,
// Brotli-compressed, found in constant time by its path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pennova::shell {

struct EmbeddedAsset {
  const char* path;        // "/index.html", "/assets/index-3f2a.js"
  std::uint32_t offset;    // into the blob
  std::uint32_t size;      // compressed size
  std::uint32_t raw_size;  // size after decompression
};

// What the build generated: the file table, the blob it points into and the
// CSP source expressions ('sha256-…') of the start page's inline scripts.
struct EmbeddedAssets {
  std::span<const EmbeddedAsset> entries;
  const unsigned char* blob = nullptr;
  std::span<const char* const> inline_script_hashes;
};
EmbeddedAssets embedded_assets();  // defined by the generated source

class AssetTable {
 public:
  AssetTable() = default;
  explicit AssetTable(EmbeddedAssets assets);

  struct Found {
    std::string path;  // the stored path that answered
    const EmbeddedAsset* entry;
  };
  // Exact lookup of a stored path.
  const EmbeddedAsset* find(std::string_view path) const;
  // The lookup order of the application scheme: the path, the path + ".html",
  // the path + "/index.html", then "/index.html".
  std::optional<Found> resolve(std::string_view request_path) const;
  // Decompresses one entry; nothing when the stored data is damaged.
  std::optional<std::string> content(const EmbeddedAsset& entry) const;

  std::size_t size() const { return entries_.size(); }
  std::span<const EmbeddedAsset> entries() const { return entries_; }
  const std::vector<std::string>& inline_script_hashes() const { return hashes_; }

 private:
  std::span<const EmbeddedAsset> entries_;
  const unsigned char* blob_ = nullptr;
  std::unordered_map<std::string_view, const EmbeddedAsset*> index_;
  std::vector<std::string> hashes_;
};

// The path part of a request address: query and fragment dropped,
// percent-escapes decoded, always beginning with "/".
std::string request_path_of(std::string_view uri_path);

// MIME type by file extension (letter case ignored); "application/octet-stream"
// when unknown. Text types carry "; charset=utf-8".
std::string mime_type_for(std::string_view path);

}  // namespace pennova::shell
