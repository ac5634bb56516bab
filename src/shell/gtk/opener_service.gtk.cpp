// The opener's launcher: the desktop's default handler for an address or a
// file, through GIO.
#include <gio/gio.h>

#include "shell/core/opener_service.hpp"

namespace pennova::shell {

OpenerService::Launcher default_desktop_launcher() {
  return [](const std::string& target, OpenerService::Target kind) -> Result<void> {
    std::string uri = target;
    if (kind == OpenerService::Target::Path) {
      GFile* file = g_file_new_for_path(target.c_str());
      char* file_uri = g_file_get_uri(file);
      uri = file_uri;
      g_free(file_uri);
      g_object_unref(file);
    }
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
    std::string text = error ? error->message : "no application to open " + target;
    g_clear_error(&error);
    return fail(std::move(text));
  };
}

}  // namespace pennova::shell
