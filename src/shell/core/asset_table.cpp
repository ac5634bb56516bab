/*
 * Looks up embedded web files by path, decompresses them on request and names their MIME type. The
 * table borrows the generated entries, path strings and blob, which must outlive it; only the
 * script hashes are copied. A request address is first reduced by request_path_of, then resolve
 * picks an entry, and content unpacks it anew on each call.
 */
#include "shell/core/asset_table.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "shell/core/app_scheme.hpp"
#include "shell/core/brotli.hpp"

namespace pennova::shell {

AssetTable::AssetTable(EmbeddedAssets assets) : entries_(assets.entries), blob_(assets.blob) {
  index_.reserve(entries_.size());
  // The keys are views of the entries' own path strings and the values point at the entries. If a
  // path occurs twice, emplace keeps the first.
  for (const auto& e : entries_) index_.emplace(e.path, &e);
  for (const char* h : assets.inline_script_hashes) hashes_.emplace_back(h);
}

const EmbeddedAsset* AssetTable::find(std::string_view path) const {
  const auto it = index_.find(path);
  return it == index_.end() ? nullptr : it->second;
}

// Falls back to the start page, so the interface can handle its own routes; nothing is returned
// only when "/index.html" itself is not stored. "/about/" tries "/about/", "/about.html",
// "/about/index.html" and "/index.html" in that order.
std::optional<AssetTable::Found> AssetTable::resolve(std::string_view request_path) const {
  std::string path(request_path.empty() ? "/" : request_path);
  if (path.front() != '/') path.insert(path.begin(), '/');
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const std::string candidates[] = {
      path,
      trimmed + ".html",
      (trimmed == "/" ? std::string() : trimmed) + "/index.html",
      "/index.html",
  };
  for (const auto& c : candidates) {
    if (const auto* e = find(c)) return Found{c, e};
  }
  return std::nullopt;
}

std::optional<std::string> AssetTable::content(const EmbeddedAsset& entry) const {
  if (!blob_) return std::nullopt;
  const auto* start = reinterpret_cast<const char*>(blob_) + entry.offset;
  return brotli_decompress(std::string_view(start, entry.size), entry.raw_size);
}

std::string request_path_of(std::string_view uri_path) {
  // The query is cut before decoding, so an encoded "%3F" stays in the path: "a%3Fb?x=1" becomes
  // "/a?b".
  std::string out = percent_decode(uri_path.substr(0, uri_path.find_first_of("?#")));
  if (out.empty() || out.front() != '/') out.insert(out.begin(), '/');
  return out;
}

std::string mime_type_for(std::string_view path) {
  // The count must match the list: spare slots would be empty pairs, and a name ending in a dot
  // would match one and get an empty type.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 32> kTypes{{
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"webmanifest", "application/manifest+json"},
      {"txt", "text/plain; charset=utf-8"},
      {"md", "text/markdown; charset=utf-8"},
      {"xml", "application/xml"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"avif", "image/avif"},
      {"ico", "image/x-icon"},
      {"bmp", "image/bmp"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"wasm", "application/wasm"},
      {"pdf", "application/pdf"},
      {"mp4", "video/mp4"},
      {"webm", "video/webm"},
      {"mov", "video/quicktime"},
      {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},
      {"ogg", "audio/ogg"},
  }};
  const auto slash = path.find_last_of('/');
  // Only the last segment is searched, so the dot in "/v1.2/readme" is not taken for an extension.
  // A name whose only dot comes first, such as ".html", has none either.
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
  std::string ext(name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return std::string(type);
  }
  return "application/octet-stream";
}

}  // namespace pennova::shell
