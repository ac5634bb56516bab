/*
 * Turns an address into a verdict and keeps no state. An allowed case returns the default
 * NavigationVerdict; a refused one goes through stopped(), where is_external_link says whether the
 * system opener takes it.
 */
#include "shell/core/navigation_rules.hpp"

#include <string>

#include "shell/core/app_scheme.hpp"
#include "shell/core/deep_link.hpp"

namespace pennova::shell {

namespace {

NavigationVerdict stopped(std::string_view uri) { return {false, is_external_link(uri)}; }

}  // namespace

NavigationVerdict decide_navigation(std::string_view uri, bool sent_by_user) {
  const std::string scheme = uri_scheme(uri);
  if (is_app_url(uri) || scheme == "about" || scheme == "data" || scheme == "blob" ||
      ((scheme == "http" || scheme == "https") && !sent_by_user)) {
    return {};
  }
  return stopped(uri);
}

NavigationVerdict decide_response(std::string_view uri, bool main_frame) {
  // A sub-frame's answer passes before its address is looked at; a main-frame one must be an
  // application address.
  if (!main_frame || is_app_url(uri)) return {};
  return stopped(uri);
}

NavigationVerdict decide_new_window(std::string_view uri) { return stopped(uri); }

NavigationVerdict decide_stopped_load(std::string_view uri) { return stopped(uri); }

bool must_return_to_start(std::string_view uri) { return uri.empty() || !is_app_url(uri); }

}  // namespace pennova::shell
