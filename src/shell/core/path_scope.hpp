// Path scopes: which files a page may reach through the
// file service and the asset protocol, and which addresses the opener takes.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/glob.hpp"
#include "shell/core/service.hpp"

namespace pennova::shell {

// Replaces $APPDATA, $HOME, $DESKTOP, $DOCUMENT and $DOWNLOAD.
std::string expand_path_variables(std::string_view pattern, const UserFolders& folders);

// Symbolic links replaced by their targets; an existing path made canonical,
// a missing one made absolute and normal below its nearest existing parent.
std::filesystem::path resolve_for_scope(const std::filesystem::path& path);

// A thread-safe set of allowed and denied patterns; a deny wins.
class PathScope {
 public:
  enum class Pick { File, Folder, FolderRecursive };

  void allow_pattern(std::string pattern);  // variables already expanded
  void deny_pattern(std::string pattern);
  // Adds a path the user picked in a dialog, taken literally.
  void allow_picked(const std::filesystem::path& picked, Pick pick);
  // Adds the entries of a permission-table scope: each a pattern text or a
  // record holding it under `key` ({"path": ...}); variables are expanded.
  void add_scope_set(const ScopeSet& set, const UserFolders& folders, std::string_view key = "path");
  // `path` should already be resolved with resolve_for_scope.
  bool allows(const std::filesystem::path& path) const;
  bool denies(const std::filesystem::path& path) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> allow_;
  std::vector<std::string> deny_;
};

// The decision over several scopes together: a deny in any of them wins,
// otherwise an allow in any of them admits the path.
bool scopes_allow(const std::vector<const PathScope*>& scopes, const std::filesystem::path& path);

// The pattern text of a scope entry (a text, or a record's `key` member).
std::optional<std::string> scope_entry_text(const json& entry, std::string_view key);

}  // namespace pennova::shell
