/*
 * Builds and recognises the application's page and asset addresses, decides which callers may use
 * the bridge, and parses byte ranges. Asset addresses make a round trip: asset_url_for encodes a
 * whole absolute path as one component, and asset_path_of undoes it and refuses what does not come
 * out absolute. The functions keep no state between calls. Range parsing turns a header into one
 * inclusive span clipped to the file's size.
 */
#include "shell/core/app_scheme.hpp"

#include <cctype>
#include <algorithm>
#include <cstdint>

#include "common/text.hpp"
#include "shell/core/deep_link.hpp"
#include "shell/core/file_access.hpp"

namespace pennova::shell {

std::string app_url(std::string_view page) {
  // The start page is the interface's root address: the page reads its route
  // from the path, and "/index.html" is no route of the interface.
  if (page == "index.html" || page == "/index.html") page = "/";
  std::string out(kAppOrigin);
  if (page.empty() || page.front() != '/') out += '/';
  out += page;
  return out;
}

bool is_app_url(std::string_view url) {
  // The slash is part of the prefix so that a longer host, such as "localhost2", does not match.
  const std::string prefix = std::string(kAppOrigin) + "/";
  return url.substr(0, prefix.size()) == prefix;
}

bool is_bridge_window(std::string_view label) {
  // A label shorter than the prefix is simply unequal, as substr clips its length; "focused-" with
  // nothing after it is accepted.
  constexpr std::string_view focused = "focused-";
  return label == "main" || label.substr(0, focused.size()) == focused;
}

Result<void> bridge_admits(std::string_view name, std::string_view page_url, std::string_view window_label,
                           bool token_ok) {
  // All three conditions must hold together. The refusal text is the same whichever of them
  // failed.
  if (token_ok && is_app_url(page_url) && is_bridge_window(window_label)) return {};
  return fail("Command " + std::string(name) + " not allowed from this page");
}

bool is_external_link(std::string_view url) {
  const std::string scheme = uri_scheme(url);
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

// Keeps the characters that JavaScript's encodeURIComponent keeps and encodes the others byte by
// byte, so "/a b" becomes "%2Fa%20b". The unsigned loop variable keeps the shift from giving a
// negative table index.
std::string percent_encode_component(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' ||
        c == '(' || c == ')') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// Decodes in a single pass: "%2541" becomes "%41", not "A". An incomplete or non-hexadecimal
// escape such as "%4" or "%zz" is copied unchanged, and "+" stays a plus sign.
std::string percent_decode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string asset_url_for(std::string_view absolute_path) {
  return std::string(kAssetOrigin) + "/" + percent_encode_component(absolute_path);
}

std::optional<std::filesystem::path> asset_path_of(std::string_view url) {
  const std::string prefix = std::string(kAssetOrigin) + "/";
  if (url.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::string_view rest = url.substr(prefix.size());
  // Cut before decoding, so a "?" or "#" that belongs to the file name, encoded as "%3F" or "%23",
  // survives.
  rest = rest.substr(0, rest.find_first_of("?#"));
  const std::string decoded = percent_decode(rest);
  if (decoded.empty() || decoded.front() != '/' || holds_control_character(decoded)) return std::nullopt;
  return std::filesystem::path(decoded);
}

namespace {

bool is_ows(char c) { return c == ' ' || c == '\t'; }

// Optional white space around HTTP header values.
std::string_view trim_ows(std::string_view s) { return trim(s, " \t"); }

// 1*DIGIT; a value past 2^64-1 saturates (it lies beyond any file anyway).
bool digits(std::string_view s, std::uint64_t& v) {
  if (s.empty()) return false;
  v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Compares before multiplying, so the arithmetic cannot wrap. Once at the maximum, the value
    // stays there for any further digits.
    v = v > (UINT64_MAX - d) / 10 ? UINT64_MAX : v * 10 + d;
  }
  return true;
}

}  // namespace

// A Range header is a unit, "=", and a comma-separated list of ranges, each
// first-pos "-" [ last-pos ] or "-" suffix-length (RFC 9110's grammar).
// Several ranges are answered as the one span that covers them.
RangeResult parse_byte_range(std::string_view header, std::uint64_t size, ByteRange& out) {
  header = trim_ows(header);
  const auto equals = header.find('=');
  if (equals == std::string_view::npos) return RangeResult::Unsatisfiable;
  std::string unit(header.substr(0, equals));
  for (char& c : unit) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (unit != "bytes") {
    // Another unit is ignored; a malformed one is refused.
    const bool token = !unit.empty() && unit.find_first_of(" \t\",;()/<>?@[]\\{}:") == std::string::npos;
    return token ? RangeResult::None : RangeResult::Unsatisfiable;
  }
  std::string_view set = header.substr(equals + 1);
  if (!set.empty() && is_ows(set.front())) return RangeResult::Unsatisfiable;  // OWS only around commas
  bool any_item = false;
  bool any_satisfiable = false;
  // Starts inverted, so the first satisfiable range replaces both ends through min and max.
  ByteRange span{UINT64_MAX, 0};
  while (true) {
    const auto comma = set.find(',');
    const std::string_view item = trim_ows(set.substr(0, comma));
    if (!item.empty()) {  // empty list elements are allowed and skipped
      any_item = true;
      const auto dash = item.find('-');
      // A second dash, as in "1-2-3" or "--5", is a syntax error.
      if (dash == std::string_view::npos || item.find('-', dash + 1) != std::string_view::npos)
        return RangeResult::Unsatisfiable;
      const std::string_view first = item.substr(0, dash), last = item.substr(dash + 1);
      std::uint64_t a = 0, b = 0;
      ByteRange r;
      bool satisfiable = false;
      if (first.empty()) {  // suffix range: the last b bytes
        if (!digits(last, b)) return RangeResult::Unsatisfiable;
        // The size test also keeps size - 1 from wrapping for an empty file. A suffix longer than
        // the file means all of it: "-500" over 200 bytes gives 0-199.
        satisfiable = b > 0 && size > 0;
        if (satisfiable) r = {b >= size ? 0 : size - b, size - 1};
      } else {
        if (!digits(first, a)) return RangeResult::Unsatisfiable;
        const bool has_last = !last.empty();
        if (has_last && (!digits(last, b) || b < a)) return RangeResult::Unsatisfiable;
        // With a below size, size is at least 1, so the last position can be clipped to size - 1;
        // "150-900" over 200 bytes gives 150-199.
        satisfiable = a < size;
        if (satisfiable) r = {a, has_last ? std::min(b, size - 1) : size - 1};
      }
      if (satisfiable) {
        any_satisfiable = true;
        span.start = std::min(span.start, r.start);
        span.end = std::max(span.end, r.end);
      }
    }
    if (comma == std::string_view::npos) break;
    set.remove_prefix(comma + 1);
  }
  if (!any_item || !any_satisfiable) return RangeResult::Unsatisfiable;
  out = span;
  return RangeResult::Satisfiable;
}

}  // namespace pennova::shell
