/*
 * Decides whether a file path falls inside a set of glob patterns. Patterns reach a PathScope from
 * permission-table entries, through scope_entry_text and expand_path_variables, or from a dialog
 * pick, whose own characters are escaped. A path to check goes through resolve_for_scope first and
 * is then compared as text, denies before allows. One mutex per PathScope guards both lists;
 * add_scope_set takes it anew for each entry, so another thread may see a set partly added.
 */
#include "shell/core/path_scope.hpp"

#include <algorithm>
#include <system_error>

namespace pennova::shell {

namespace fs = std::filesystem;

std::string expand_path_variables(std::string_view pattern, const UserFolders& folders) {
  struct Variable {
    std::string_view name;
    const fs::path* folder;
  };
  const Variable variables[] = {{"$APPDATA", &folders.app_data},
                                {"$HOME", &folders.home},
                                {"$DESKTOP", &folders.desktop},
                                {"$DOCUMENT", &folders.documents},
                                {"$DOWNLOAD", &folders.downloads}};
  auto is_name_char = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  };
  std::string out;
  std::size_t i = 0;
  while (i < pattern.size()) {
    if (pattern[i] == '$') {
      bool replaced = false;
      for (const auto& v : variables) {
        // A variable must end where its name ends: "$HOME/x" is replaced, while in "$HOMEWORK" the
        // next character is 'W', so no variable fits and the '$' is copied as it stands.
        if (pattern.substr(i, v.name.size()) != v.name) continue;
        std::size_t after = i + v.name.size();
        if (after < pattern.size() && is_name_char(pattern[after])) continue;
        // The folder's own name is literal text, whatever characters it holds.
        out += glob_escape(v.folder->string());
        // Goes on after the variable's name in the pattern, so a '$' inside the inserted folder is
        // not expanded again.
        i = after;
        replaced = true;
        break;
      }
      if (replaced) continue;
    }
    out += pattern[i++];
  }
  return out;
}

fs::path resolve_for_scope(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) absolute = path;

  // Walk component by component so that every symbolic link is replaced by
  // its target, dangling ones included (a write through a dangling link
  // would create the target, so the target is what must be decided).
  std::vector<fs::path> pending;
  for (const auto& part : absolute.relative_path()) pending.push_back(part);
  // Used as a stack with the next component at the back, so that a link's target can be put in
  // front of what is left.
  std::reverse(pending.begin(), pending.end());

  fs::path current = absolute.root_path();
  if (current.empty()) current = "/";
  bool missing = false;
  int links_followed = 0;
  constexpr int kMaxLinks = 40;
  while (!pending.empty()) {
    fs::path part = std::move(pending.back());
    pending.pop_back();
    const std::string& name = part.native();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      // A link before this '..' has been replaced by now, so the step leaves the target's folder,
      // not the link's. At the root, parent_path gives the root again.
      current = current.parent_path();
      continue;
    }
    fs::path next = current / part;
    if (missing) {
      current = std::move(next);
      continue;
    }
    auto status = fs::symlink_status(next, ec);
    if (ec || !fs::exists(status)) {
      missing = true;
      current = std::move(next);
      continue;
    }
    if (fs::is_symlink(status) && links_followed < kMaxLinks) {
      fs::path target = fs::read_symlink(next, ec);
      if (!ec) {
        ++links_followed;
        // A relative target goes on from the link's own folder, which is still `current`; an
        // absolute one restarts at the root. With /a/l pointing to ../b and c left over, current
        // goes from /a to /, /b and /b/c.
        if (target.is_absolute()) current = target.root_path();
        std::vector<fs::path> target_parts;
        for (const auto& t : target.relative_path()) target_parts.push_back(t);
        for (auto it = target_parts.rbegin(); it != target_parts.rend(); ++it) pending.push_back(*it);
        continue;
      }
    }
    current = std::move(next);
  }
  return current.lexically_normal();
}

void PathScope::allow_pattern(std::string pattern) {
  std::lock_guard lock(mutex_);
  allow_.push_back(std::move(pattern));
}

void PathScope::deny_pattern(std::string pattern) {
  std::lock_guard lock(mutex_);
  deny_.push_back(std::move(pattern));
}

void PathScope::allow_picked(const fs::path& picked, Pick pick) {
  // The path as the dialog gave it, and where it leads when it is a link,
  // since every checked path is resolved first.
  std::vector<std::string> forms{picked.lexically_normal().string()};
  std::string resolved = resolve_for_scope(picked).string();
  if (resolved != forms.front()) forms.push_back(std::move(resolved));

  std::lock_guard lock(mutex_);
  for (const auto& form : forms) {
    std::string literal = glob_escape(form);
    while (literal.size() > 1 && literal.back() == '/') literal.pop_back();
    allow_.push_back(literal);
    std::string below = literal == "/" ? "" : literal;
    switch (pick) {
      case Pick::File:
        break;
      case Pick::Folder:
        allow_.push_back(below + "/*");
        break;
      case Pick::FolderRecursive:
        allow_.push_back(below + "/**");
        break;
    }
  }
}

void PathScope::add_scope_set(const ScopeSet& set, const UserFolders& folders, std::string_view key) {
  for (const auto& entry : set.allow)
    if (auto text = scope_entry_text(entry, key)) allow_pattern(expand_path_variables(*text, folders));
  for (const auto& entry : set.deny)
    if (auto text = scope_entry_text(entry, key)) deny_pattern(expand_path_variables(*text, folders));
}

std::optional<std::string> scope_entry_text(const json& entry, std::string_view key) {
  // A bare text is a path pattern (the file service's own scope).
  if (entry.is_string()) return key == "path" ? std::optional(entry.get<std::string>()) : std::nullopt;
  if (entry.is_object()) {
    auto it = entry.find(key);
    if (it != entry.end() && it->is_string()) return it->get<std::string>();
  }
  return std::nullopt;
}

bool PathScope::denies(const fs::path& path) const {
  const std::string text = path.string();
  std::lock_guard lock(mutex_);
  for (const auto& pattern : deny_)
    if (path_glob_match(pattern, text)) return true;
  return false;
}

// The denies of each scope are asked first, because allows() knows just its own lists: one scope
// may allow a path that a later one denies.
bool scopes_allow(const std::vector<const PathScope*>& scopes, const fs::path& path) {
  for (const auto* scope : scopes)
    if (scope->denies(path)) return false;
  for (const auto* scope : scopes)
    if (scope->allows(path)) return true;
  return false;
}

bool PathScope::allows(const fs::path& path) const {
  const std::string text = path.string();
  std::lock_guard lock(mutex_);
  for (const auto& pattern : deny_)
    if (path_glob_match(pattern, text)) return false;
  for (const auto& pattern : allow_)
    if (path_glob_match(pattern, text)) return true;
  // A path that no pattern matches is refused, so an empty scope admits nothing.
  return false;
}

}  // namespace pennova::shell
