/*
 * Decides whether a page's address or path may go to the desktop's handler, and starts that
 * handler off the caller's thread. call() reads the arguments, turns the target into the exact
 * text to hand on (opener_address for addresses, allowed_path for paths) and checks the scopes
 * against that form, so what was decided on is what is opened. A refusal is answered at once; an
 * admitted target goes to worker_, where launcher_ runs and its result is sent. The scope lookup
 * may be null, and then nothing is admitted.
 */
#include "shell/core/opener_service.hpp"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "common/text.hpp"
#include "shell/core/file_access.hpp"
#include "shell/core/path_scope.hpp"
#include "shell/core/typed_args.hpp"

namespace pennova::shell {

namespace fs = std::filesystem;

namespace {

// True when a mailto: query names a file to attach ("attach=",
// "attachment=", in any letter case or percent-encoded).
bool asks_for_attachment(const char* query) {
  if (!query) return false;
  std::string_view rest(query);
  while (!rest.empty()) {
    // The query is still escaped here, so it is split at '&' before decoding: a %26 inside a value
    // does not start a new pair. In "subject=Hi&%41ttach=x" the second key decodes to "Attach",
    // becomes "attach" and is caught.
    const auto amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    const std::string key(pair.substr(0, pair.find('=')));
    char* decoded = g_uri_unescape_string(key.c_str(), nullptr);
    // Decoding gives null on a malformed escape; the raw key is then tested instead.
    const std::string name = to_lower_ascii(decoded ? decoded : key);
    g_free(decoded);
    if (name.rfind("attach", 0) == 0) return true;
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return false;
}

// A host name (letters of any script), an IPv4 or a bracketed IPv6 address.
bool valid_host(const char* host) {
  if (!host || !*host) return false;
  for (const char* p = host; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    // Bytes from 0x80 up belong to UTF-8 letters and pass; ':' is admitted because GUri gives an
    // IPv6 host without its brackets.
    if (c < 0x80 && !std::isalnum(c) && c != '-' && c != '.' && c != ':' && c != '_') return false;
  }
  return true;
}

}  // namespace

Result<std::string> opener_address(const std::string& url) {
  if (holds_control_character(url)) return fail("Not allowed to open url: the address holds a control character");
  GError* failure = nullptr;
  // Path, query and fragment stay as escaped (an escaped '/' keeps its
  // meaning); GUri escapes what must be and drops a scheme's default port.
  GUri* uri = g_uri_parse(url.c_str(),
                          static_cast<GUriFlags>(G_URI_FLAGS_ENCODED_PATH | G_URI_FLAGS_ENCODED_QUERY |
                                                 G_URI_FLAGS_ENCODED_FRAGMENT | G_URI_FLAGS_SCHEME_NORMALIZE),
                          &failure);
  if (!uri) {
    std::string why = failure ? failure->message : "not an address";
    g_clear_error(&failure);
    return fail("Not allowed to open url " + url + ": " + why);
  }
  const std::unique_ptr<GUri, void (*)(GUri*)> owned(uri, g_uri_unref);
  const std::string scheme = to_lower_ascii(g_uri_get_scheme(uri));
  const bool web = scheme == "http" || scheme == "https";
  // The address itself is not repeated: it holds the credentials.
  if (web && g_uri_get_userinfo(uri))
    return fail("Not allowed to open url: the address carries a user name or password");
  // This comes after the user name check because its message repeats the whole address.
  if (web && !valid_host(g_uri_get_host(uri)))
    return fail("Not allowed to open url " + url + ": the address names no valid host");
  if (scheme == "mailto" && asks_for_attachment(g_uri_get_query(uri)))
    return fail("Not allowed to open url " + url + ": a mail address may not attach files");
  char* text = g_uri_to_string(uri);
  std::string out = text;
  g_free(text);
  return out;
}

OpenerService::OpenerService(UserFolders folders, const ScopeLookup* lookup, Launcher launcher)
    : folders_(std::move(folders)), lookup_(lookup), launcher_(std::move(launcher)) {}

// Posted work reaches launcher_ through `this`, so the worker is stopped before the members are
// destroyed.
OpenerService::~OpenerService() { worker_.stop(); }

bool OpenerService::has_command(std::string_view command) const {
  return command == "open_url" || command == "open_path";
}

// Expects the form opener_address returns, since the patterns are compared with the text as given.
// A deny match wins over an allow; without an opener scope the answer is no.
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

// Puts the global opener scope and the scopes named by the grants into a single PathScope, so a
// deny from one beats an allow from another. Matching uses the path with links replaced, and that
// same path is returned for opening.
std::optional<fs::path> OpenerService::allowed_path(const std::string& path,
                                                    const std::vector<CommandGrant>& grants) const {
  if (!lookup_ || path.empty() || holds_control_character(path)) return std::nullopt;
  std::vector<const ScopeSet*> sets;
  if (const ScopeSet* global = lookup_->scope_of_service("opener")) sets.push_back(global);
  for (const auto& grant : grants)
    if (grant.scope_id)
      if (const ScopeSet* set = lookup_->scope_by_id(*grant.scope_id)) sets.push_back(set);
  PathScope scope;
  for (const auto* set : sets) scope.add_scope_set(*set, folders_, "path");
  fs::path resolved = resolve_for_scope(path);
  if (!scope.allows(resolved)) return std::nullopt;
  return resolved;
}

bool OpenerService::path_allowed(const std::string& path, const std::vector<CommandGrant>& grants) const {
  return allowed_path(path, grants).has_value();
}

void OpenerService::call(ServiceCall call, Responder respond) {
  const bool is_url = call.command == "open_url";
  struct Open {
    std::string target;
    std::optional<std::string> with;  // a program of the page's choosing
  };
  auto args = read_fields(call.command, [&] {
    Open open;
    ArgFields f(call.args);
    f.required(is_url ? "url" : "path", open.target);
    f.optional("with", open.with);
    return open;
  });
  if (!args) return respond(Response::failure(args.error()));
  const auto& [target, with] = *args;

  // What the handler gets: the normalised address, or the path the scope
  // decided on (links replaced), never the raw text.
  std::string handed;
  if (with) {
    std::string text = std::string(is_url ? "Not allowed to open url " : "Not allowed to open path ") + target;
    return respond(Response::failure(text + " with " + *with));
  }
  if (is_url) {
    auto address = opener_address(target);
    if (!address) return respond(Response::failure(address.error()));
    if (!url_allowed(*address)) return respond(Response::failure("Not allowed to open url " + target));
    handed = *address;
  } else {
    // Tested here as well as in allowed_path, so that the answer does not repeat a target with
    // control characters.
    if (holds_control_character(target))
      return respond(Response::failure("Not allowed to open path: the path holds a control character"));
    auto path = allowed_path(target, call.grants);
    if (!path) return respond(Response::failure("Not allowed to open path " + target));
    std::error_code ec;
    // When the status cannot be read, its type does not count as existing, so the answer is the
    // same as for a missing file.
    if (!fs::exists(fs::symlink_status(*path, ec)))
      return respond(Response::failure("failed to open " + target + ": no such file"));
    handed = path->string();
  }
  if (!launcher_) return respond(Response::failure("no handler to open " + target));
  // Starting the handler can take a while: never on the caller's thread.
  worker_.post([this, handed, kind = is_url ? Target::Url : Target::Path, respond = std::move(respond)] {
    // Runs on the worker's thread, so `respond` is called there too; it was moved in, and call()
    // must not use it after the post.
    if (auto launched = launcher_(handed, kind); !launched) return respond(Response::failure(launched.error()));
    respond(Response::success());
  });
}

}  // namespace pennova::shell
