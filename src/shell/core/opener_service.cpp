#include "shell/core/opener_service.hpp"

#include "shell/core/path_scope.hpp"
#include "shell/core/service_args.hpp"

namespace pennova::shell {

namespace fs = std::filesystem;

OpenerService::OpenerService(UserFolders folders, const ScopeLookup* lookup, Launcher launcher)
    : folders_(std::move(folders)), lookup_(lookup), launcher_(std::move(launcher)) {}

bool OpenerService::has_command(std::string_view command) const {
  return command == "open_url" || command == "open_path";
}

bool OpenerService::url_allowed(const std::string& url) const {
  const ScopeSet* global = lookup_ ? lookup_->scope_of_service("opener") : nullptr;
  if (!global) return false;
  auto matches = [&](const std::vector<json>& entries) {
    for (const auto& entry : entries)
      if (auto pattern = scope_entry_text(entry, "url"); pattern && url_glob_match(*pattern, url)) return true;
    return false;
  };
  return !matches(global->deny) && matches(global->allow);
}

bool OpenerService::path_allowed(const std::string& path, const std::vector<CommandGrant>& grants) const {
  if (!lookup_ || path.empty()) return false;
  std::vector<const ScopeSet*> sets;
  if (const ScopeSet* global = lookup_->scope_of_service("opener")) sets.push_back(global);
  for (const auto& grant : grants)
    if (grant.scope_id)
      if (const ScopeSet* set = lookup_->scope_by_id(*grant.scope_id)) sets.push_back(set);
  PathScope scope;
  for (const auto* set : sets) scope.add_scope_set(*set, folders_, "path");
  return scope.allows(resolve_for_scope(path));
}

void OpenerService::call(ServiceCall call, Responder respond) {
  ArgReader args(call.command, call.args);
  const bool is_url = call.command == "open_url";
  const std::string target = args.string(is_url ? "url" : "path");
  const auto with = args.optional_string("with");
  if (!args.ok()) return respond(Response::failure(args.error()));

  const bool allowed = !with && (is_url ? url_allowed(target) : path_allowed(target, call.grants));
  if (!allowed) {
    std::string text = std::string(is_url ? "Not allowed to open url " : "Not allowed to open path ") + target;
    if (with) text += " with " + *with;
    return respond(Response::failure(text));
  }
  if (!is_url) {
    std::error_code ec;
    if (!fs::exists(target, ec)) return respond(Response::failure("failed to open " + target + ": no such file"));
  }
  if (!launcher_) return respond(Response::failure("no handler to open " + target));
  if (auto error = launcher_(target, is_url ? Target::Url : Target::Path)) return respond(Response::failure(*error));
  respond(Response::success());
}

}  // namespace pennova::shell
