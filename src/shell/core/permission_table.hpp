// Which shell-service commands a page may call, from which windows, and the
// scopes those services read. Built once from the embedded table data and
// never changed afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/service.hpp"

namespace pennova::shell {

// A window or web-view label pattern: '*' stands for any run of characters
// (none included); everything else must match exactly, letter case included.
class LabelPattern {
 public:
  explicit LabelPattern(std::string pattern);
  bool matches(std::string_view label) const;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

struct GrantRule {
  bool local = true;               // local pages only
  std::string remote_url_pattern;  // for remote grants
  std::vector<LabelPattern> window_patterns;
  std::vector<LabelPattern> webview_patterns;
  std::optional<std::uint64_t> scope_id;
};

// A command name split into its parts: "plugin:<service>|<command>".
struct CommandName {
  bool is_plugin = false;
  std::string service;
  std::string command;  // empty when the name has no '|'
};
CommandName parse_command_name(std::string_view name);

class PermissionTable final : public ScopeLookup {
 public:
  // Throws std::runtime_error when the data is malformed.
  static PermissionTable from_json(const json& data);
  // The table compiled into the program.
  static PermissionTable embedded();

  // The grants admitting `key` for this caller; empty when refused.
  std::vector<CommandGrant> find_grants(std::string_view key, std::string_view window_label,
                                        std::string_view webview_label, const CallOrigin& origin) const;

  const ScopeSet* scope_by_id(std::uint64_t id) const override;
  const ScopeSet* scope_of_service(std::string_view service) const override;
  bool app_commands_checked() const { return app_commands_checked_; }

  // Read-only views for inspection.
  const std::map<std::string, std::vector<GrantRule>, std::less<>>& grants() const { return grants_; }
  std::size_t grant_count() const { return grants_.size(); }

 private:
  bool app_commands_checked_ = false;
  std::map<std::string, std::vector<GrantRule>, std::less<>> grants_;
  std::map<std::string, std::vector<GrantRule>, std::less<>> denials_;
  std::map<std::uint64_t, ScopeSet> scopes_by_id_;
  std::map<std::string, ScopeSet, std::less<>> scopes_by_service_;
};

// The table behind its one lock: a lookup holds the lock only while it runs.
class GuardedPermissionTable final : public ScopeLookup {
 public:
  explicit GuardedPermissionTable(PermissionTable table) : table_(std::move(table)) {}
  std::vector<CommandGrant> find_grants(std::string_view key, std::string_view window_label,
                                        std::string_view webview_label, const CallOrigin& origin) const {
    std::lock_guard lock(mutex_);
    return table_.find_grants(key, window_label, webview_label, origin);
  }
  const ScopeSet* scope_by_id(std::uint64_t id) const override { return table_.scope_by_id(id); }
  const ScopeSet* scope_of_service(std::string_view s) const override { return table_.scope_of_service(s); }
  const PermissionTable& table() const { return table_; }

 private:
  mutable std::mutex mutex_;
  PermissionTable table_;
};

}  // namespace pennova::shell
