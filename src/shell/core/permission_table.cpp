/*
 * Builds the table of callable commands from JSON and answers which grants admit a call. The
 * capability becomes one rule, copied under the key of each listed command; denials and scopes go
 * into maps beside it. A lookup finds the rules by key and keeps those that fit the caller's
 * origin and labels; a scope id in the result leads on to scope_by_id.
 */
#include "shell/core/permission_table.hpp"

#include <stdexcept>

#include "shell/core/embedded_text.hpp"
#include "shell/core/glob.hpp"

namespace pennova::shell {

LabelPattern::LabelPattern(std::string pattern) : text_(std::move(pattern)) {
  if (text_.empty()) throw std::runtime_error("empty label pattern");
}

bool LabelPattern::matches(std::string_view label) const { return label_glob_match(text_, label); }

// Only the first two parts count: "plugin:fs|read_file|x" gives service "fs" and command
// "read_file", and the rest is dropped. Without the prefix, is_plugin stays false and both texts
// stay empty.
CommandName parse_command_name(std::string_view name) {
  CommandName out;
  constexpr std::string_view prefix = "plugin:";
  if (name.substr(0, prefix.size()) != prefix) return out;
  out.is_plugin = true;
  std::string_view rest = name.substr(prefix.size());
  const auto bar = rest.find('|');
  if (bar == std::string_view::npos) {
    out.service = std::string(rest);
    return out;
  }
  out.service = std::string(rest.substr(0, bar));
  std::string_view command = rest.substr(bar + 1);
  const auto second = command.find('|');
  out.command = std::string(command.substr(0, second));
  return out;
}

namespace {

ScopeSet read_scope(const json& j) {
  ScopeSet set;
  if (j.contains("allow"))
    for (const auto& v : j.at("allow")) set.allow.push_back(v);
  if (j.contains("deny"))
    for (const auto& v : j.at("deny")) set.deny.push_back(v);
  return set;
}

std::vector<LabelPattern> read_patterns(const json& list) {
  std::vector<LabelPattern> out;
  for (const auto& p : list) out.emplace_back(p.get<std::string>());
  return out;
}

// Glob over a remote page's address: '*' matches any run of characters.
bool url_pattern_matches(std::string_view pattern, std::string_view url) {
  return !pattern.empty() && url_glob_match(pattern, url);
}

}  // namespace

PermissionTable PermissionTable::from_json(const json& data) {
  PermissionTable table;
  try {
    table.app_commands_checked_ = data.value("appCommandsChecked", false);
    const json& capability = data.at("capability");
    GrantRule rule;
    const std::string context = capability.value("context", "local");
    if (context != "local" && context != "remote") throw std::runtime_error("unknown grant context " + context);
    rule.local = context == "local";
    rule.remote_url_pattern = capability.value("remoteUrl", "");
    // A missing list reads as empty; when both lists are empty the rule fits no label, so its
    // grants admit nobody.
    rule.window_patterns = read_patterns(capability.value("windows", json::array()));
    rule.webview_patterns = read_patterns(capability.value("webviews", json::array()));

    // Held in a local because items() only refers to its object, and a temporary could be gone
    // before the loop reads it.
    const json command_scopes = data.value("commandScopes", json::object());
    for (const auto& [service, commands] : data.at("commands").items()) {
      for (const auto& command : commands) {
        const std::string key = "plugin:" + service + "|" + command.get<std::string>();
        GrantRule grant = rule;
        if (command_scopes.contains(key)) grant.scope_id = command_scopes.at(key).get<std::uint64_t>();
        table.grants_[key].push_back(std::move(grant));
      }
    }
    // A scope whose key has no grant stops the load, so a mistyped command name cannot silently
    // leave the real one unscoped.
    for (const auto& [key, scope_id] : command_scopes.items()) {
      if (!table.grants_.contains(key)) throw std::runtime_error("scope for ungranted command " + key);
      (void)scope_id;
    }
    for (const auto& key : data.value("denials", json::array())) {
      table.denials_[key.get<std::string>()].push_back(rule);
    }
    const json by_id = data.value("scopesById", json::object());
    for (const auto& [id, scope] : by_id.items()) {
      table.scopes_by_id_[std::stoull(id)] = read_scope(scope);
    }
    const json by_service = data.value("scopesByService", json::object());
    for (const auto& [service, scope] : by_service.items()) {
      table.scopes_by_service_[service] = read_scope(scope);
    }
  } catch (const json::exception& e) {
    throw std::runtime_error(std::string("malformed permission table: ") + e.what());
  }
  return table;
}

PermissionTable PermissionTable::embedded() { return from_json(json::parse(embedded_text::permissions_json())); }

std::vector<CommandGrant> PermissionTable::find_grants(std::string_view key, std::string_view window_label,
                                                       std::string_view webview_label, const CallOrigin& origin) const {
  std::vector<CommandGrant> out;
  // A denial beats any grant and goes by the key alone: window, web view and origin are not looked
  // at.
  if (denials_.find(key) != denials_.end()) return out;
  const auto it = grants_.find(key);
  if (it == grants_.end()) return out;
  for (const GrantRule& rule : it->second) {
    const bool context_ok =
        rule.local ? origin.local : (!origin.local && url_pattern_matches(rule.remote_url_pattern, origin.url));
    if (!context_ok) continue;
    bool label_ok = false;
    // One match in either list is enough: with window pattern "main" and no web view patterns, a
    // call from window "main" passes whatever its web view label.
    for (const auto& p : rule.webview_patterns) label_ok = label_ok || p.matches(webview_label);
    for (const auto& p : rule.window_patterns) label_ok = label_ok || p.matches(window_label);
    // A rule without a scope id still yields a grant, so an empty answer means refusal, not a
    // missing scope.
    if (label_ok) out.push_back(CommandGrant{rule.scope_id});
  }
  return out;
}

// Null for an unknown id; otherwise the pointer leads into the table's own map and must not
// outlive the table.
const ScopeSet* PermissionTable::scope_by_id(std::uint64_t id) const {
  const auto it = scopes_by_id_.find(id);
  return it == scopes_by_id_.end() ? nullptr : &it->second;
}

const ScopeSet* PermissionTable::scope_of_service(std::string_view service) const {
  const auto it = scopes_by_service_.find(service);
  return it == scopes_by_service_.end() ? nullptr : &it->second;
}

}  // namespace pennova::shell
