/*
 * Turns a page's request to open an address into a launch of the desktop's default handler. A bad
 * argument, a "with" value other than null, or an address the scope does not admit is answered
 * with a failure, and the method returns before the launch. A launch that fails is answered with
 * GIO's own message.
 */
#include "shell/gtk/link_opener.hpp"

#include <gio/gio.h>

#include "shell/core/command_args.hpp"
#include "shell/core/path_scope.hpp"

namespace pennova::shell::gtk {

void LinkOpenerService::call(ServiceCall call, Responder respond) {
  std::string url;
  try {
    url = read_text(call.args, "plugin:opener|open_url", "url");
  } catch (const ArgumentError& e) {
    respond(Response::failure(e.what()));
    return;
  }
  std::string refusal = "Not allowed to open url " + url;
  if (call.args.contains("with") && !call.args["with"].is_null()) {
    if (call.args["with"].is_string()) refusal += " with " + call.args["with"].get<std::string>();
    respond(Response::failure(refusal));
    return;
  }
  bool allowed = false;
  if (const ScopeSet* scope = scopes_.scope_of_service("opener")) {
    auto matches = [&](const json& entry) {
      return entry.is_object() && entry.contains("url") && entry["url"].is_string() && !entry.contains("app") &&
             url_glob_match(entry["url"].get<std::string>(), url);
    };
    for (const auto& entry : scope->allow) allowed = allowed || matches(entry);
    // Runs after the allow entries, so a matching deny entry wins whatever was allowed. With no
    // scope, or no allow match, the result stays false.
    for (const auto& entry : scope->deny) allowed = allowed && !matches(entry);
  }
  if (!allowed) {
    respond(Response::failure(refusal));
    return;
  }
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    std::string text = error ? error->message : "cannot open " + url;
    g_clear_error(&error);
    respond(Response::failure(text));
    return;
  }
  respond(Response::success());
}

}  // namespace pennova::shell::gtk
