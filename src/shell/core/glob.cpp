#include "shell/core/glob.hpp"

#include <vector>

namespace pennova::shell {

namespace {

std::vector<std::string_view> split_components(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, slash - start));
    start = slash + 1;
  }
}

// Reads a bracket class starting at pattern[i] == '['. On success sets `end`
// to the index after the closing ']' and `matched` to whether `c` is in it.
bool match_class(std::string_view pattern, std::size_t i, char c, std::size_t& end, bool& matched) {
  std::size_t j = i + 1;
  bool negate = false;
  if (j < pattern.size() && pattern[j] == '!') {
    negate = true;
    ++j;
  }
  bool in = false;
  bool first = true;
  while (j < pattern.size() && (first || pattern[j] != ']')) {
    first = false;
    char lo = pattern[j];
    if (j + 2 < pattern.size() && pattern[j + 1] == '-' && pattern[j + 2] != ']') {
      char hi = pattern[j + 2];
      if (lo <= c && c <= hi) in = true;
      j += 3;
    } else {
      if (lo == c) in = true;
      ++j;
    }
  }
  if (j >= pattern.size()) return false;  // no closing bracket: '[' is literal
  end = j + 1;
  matched = in != negate;
  return true;
}

// One wildcard step at pattern[pi] against text[ti]: '?', a class or a literal.
// Returns the pattern length consumed, or 0 when it does not match.
std::size_t match_single(std::string_view pattern, std::size_t pi, char c, bool single_wildcards) {
  char p = pattern[pi];
  if (single_wildcards && p == '?') return 1;
  if (single_wildcards && p == '[') {
    std::size_t end = 0;
    bool matched = false;
    if (match_class(pattern, pi, c, end, matched)) return matched ? end - pi : 0;
  }
  return p == c ? 1 : 0;
}

// Matches `text` against `pattern` where '*' is any run of characters.
// `leading_dot_literal`: a '.' at the start of `text` only matches a literal '.'.
// `single_wildcards`: '?' and '[...]' are wildcards too (path globs only).
bool wildcard_match(std::string_view pattern, std::string_view text, bool leading_dot_literal, bool single_wildcards) {
  if (leading_dot_literal && !text.empty() && text[0] == '.') {
    if (pattern.empty() || pattern[0] != '.') return false;
    pattern.remove_prefix(1);
    text.remove_prefix(1);
  }
  // Iterative matcher with one backtracking point for the last '*'.
  std::size_t pi = 0, ti = 0;
  std::size_t star_p = std::string_view::npos, star_t = 0;
  while (ti < text.size()) {
    if (pi < pattern.size() && pattern[pi] == '*') {
      star_p = ++pi;
      star_t = ti;
      continue;
    }
    if (pi < pattern.size()) {
      std::size_t used = match_single(pattern, pi, text[ti], single_wildcards);
      if (used > 0) {
        pi += used;
        ++ti;
        continue;
      }
    }
    if (star_p == std::string_view::npos) return false;
    pi = star_p;
    ti = ++star_t;
  }
  while (pi < pattern.size() && pattern[pi] == '*') ++pi;
  return pi == pattern.size();
}

bool is_hidden(std::string_view name) { return !name.empty() && name[0] == '.'; }

}  // namespace

bool path_glob_match(std::string_view pattern, std::string_view path) {
  const auto pat = split_components(pattern);
  const auto parts = split_components(path);
  // reach[i][j]: pattern components from i match path components from j.
  // Filled backwards so that '**' can look at every later start.
  const std::size_t np = pat.size(), ns = parts.size();
  std::vector<std::vector<char>> reach(np + 1, std::vector<char>(ns + 1, 0));
  reach[np][ns] = 1;
  for (std::size_t i = np; i-- > 0;) {
    for (std::size_t j = ns + 1; j-- > 0;) {
      if (pat[i] == "**") {
        // zero folders, or one more non-hidden folder and '**' again
        bool ok = reach[i + 1][j];
        if (!ok && j < ns && !is_hidden(parts[j]) && !parts[j].empty()) ok = reach[i][j + 1];
        reach[i][j] = ok;
      } else if (j < ns) {
        reach[i][j] = reach[i + 1][j + 1] && wildcard_match(pat[i], parts[j], true, true);
      }
    }
  }
  return reach[0][0] != 0;
}

bool label_glob_match(std::string_view pattern, std::string_view label) {
  return wildcard_match(pattern, label, false, false);
}

bool url_glob_match(std::string_view pattern, std::string_view url) {
  return wildcard_match(pattern, url, false, false);
}

std::string glob_escape(std::string_view literal) {
  std::string out;
  out.reserve(literal.size());
  for (char c : literal) {
    if (c == '*' || c == '?' || c == '[' || c == ']') {
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace pennova::shell
