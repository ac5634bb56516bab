// Addresses of the application's own pages and of the asset protocol, and
// the rules on who may call the bridge.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace pennova::shell {

inline constexpr std::string_view kAppScheme = "pennova-app";
inline constexpr std::string_view kAppOrigin = "pennova-app://localhost";
inline constexpr std::string_view kAssetScheme = "asset";
inline constexpr std::string_view kAssetOrigin = "asset://localhost";

// The start address of a window for a page path such as "index.html" or
// "/focused/abc?orgId=x".
std::string app_url(std::string_view page);

// True for an address served by the application's own scheme and host.
bool is_app_url(std::string_view url);

// Windows whose pages may use the bridge: "main" and "focused-*".
bool is_bridge_window(std::string_view window_label);

// Whether a call from this page may use the bridge; a refusal says why.
// `token_ok` says whether the message carried this run's bridge token, which
// only the top-level frame of an application page holds.
Result<void> bridge_admits(std::string_view name, std::string_view page_url, std::string_view window_label,
                           bool token_ok);

// Schemes that a link or a blocked navigation hands to the system opener.
bool is_external_link(std::string_view url);

// Asset protocol: "asset://localhost/" + the absolute path percent-encoded
// as a whole.
std::string asset_url_for(std::string_view absolute_path);
// The absolute path named by an asset address; nothing when the address is
// not one or the path is not absolute.
std::optional<std::filesystem::path> asset_path_of(std::string_view url);

std::string percent_encode_component(std::string_view text);
std::string percent_decode(std::string_view text);

// One byte range of a "Range: bytes=…" header over a file of `size` bytes.
struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // inclusive
};
enum class RangeResult { None, Satisfiable, Unsatisfiable };
RangeResult parse_byte_range(std::string_view header, std::uint64_t size, ByteRange& out);

}  // namespace pennova::shell
