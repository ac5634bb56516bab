#include "shell/core/app_scheme.hpp"

#include <cctype>
#include <charconv>

#include "shell/core/deep_link.hpp"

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
  const std::string prefix = std::string(kAppOrigin) + "/";
  return url.substr(0, prefix.size()) == prefix;
}

bool is_bridge_window(std::string_view label) {
  constexpr std::string_view focused = "focused-";
  return label == "main" || label.substr(0, focused.size()) == focused;
}

std::optional<std::string> bridge_refusal(std::string_view name, std::string_view page_url,
                                          std::string_view window_label, bool token_ok) {
  if (token_ok && is_app_url(page_url) && is_bridge_window(window_label)) return std::nullopt;
  return "Command " + std::string(name) + " not allowed from this page";
}

bool is_external_link(std::string_view url) {
  const std::string scheme = uri_scheme(url);
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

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
  rest = rest.substr(0, rest.find_first_of("?#"));
  const std::string decoded = percent_decode(rest);
  if (decoded.empty() || decoded.front() != '/' || decoded.find('\0') != std::string::npos) return std::nullopt;
  return std::filesystem::path(decoded);
}

RangeResult parse_byte_range(std::string_view header, std::uint64_t size, ByteRange& out) {
  constexpr std::string_view unit = "bytes=";
  while (!header.empty() && header.front() == ' ') header.remove_prefix(1);
  if (header.substr(0, unit.size()) != unit) return RangeResult::None;
  std::string_view ranges = header.substr(unit.size());
  if (ranges.find(',') != std::string_view::npos) ranges = ranges.substr(0, ranges.find(','));  // first range only
  const auto dash = ranges.find('-');
  if (dash == std::string_view::npos) return RangeResult::None;
  auto number = [](std::string_view s, std::uint64_t& v) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    if (s.empty()) return false;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && p == s.data() + s.size();
  };
  std::uint64_t a = 0, b = 0;
  const bool has_a = number(ranges.substr(0, dash), a);
  const bool has_b = number(ranges.substr(dash + 1), b);
  if (!has_a && !has_b) return RangeResult::None;
  if (!has_a) {  // suffix range: the last b bytes
    if (b == 0 || size == 0) return RangeResult::Unsatisfiable;
    out.start = b >= size ? 0 : size - b;
    out.end = size - 1;
    return RangeResult::Satisfiable;
  }
  if (a >= size) return RangeResult::Unsatisfiable;
  if (has_b && b < a) return RangeResult::None;
  out.start = a;
  out.end = has_b ? std::min(b, size - 1) : size - 1;
  return RangeResult::Satisfiable;
}

}  // namespace pennova::shell
