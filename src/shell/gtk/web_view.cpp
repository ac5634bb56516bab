// The shell's web context and web views: one context and network session
// for every window, the application's schemes, the web processes' module
// and the page script that carries the bridge.
#include <filesystem>

#include "shell/core/app_scheme.hpp"
#include "shell/core/test_switches.hpp"
#include "shell/gtk/shell.hpp"

namespace pennova::shell::gtk {

void Shell::set_up_web_context() {
  web_context_ = webkit_web_context_get_default();
  // The web processes' side of the navigation rules (src/web_process).
  auto module = WebProcessModuleFolder::write();
  if (module) {
    web_process_module_ = std::move(module).value();
    webkit_web_context_set_web_process_extensions_directory(web_context_, web_process_module_->path().c_str());
    webkit_web_context_set_web_process_extensions_initialization_user_data(web_context_,
                                                                           g_variant_new_string(app_url("").c_str()));
    // Tests turn the hand-over off to reach the fetched answers too.
    port_->hand_large_answers_to_pages(!test_switch("PENNOVA_TEST_FETCH_LARGE_ANSWERS"));
  } else {
    g_warning("%s; pages leaving the program are stopped on their answer only", module.error().c_str());
  }
  schemes_->register_in(web_context_);
  network_session_ = automation_->enable(web_context_);
  if (!network_session_) {
    // One persistent store for every window: local storage is shared between
    // windows and kept from run to run.
    const auto data = folders_.app_data / ".webkit";
    const char* cache_base = g_get_user_cache_dir();
    const auto cache = std::filesystem::path(cache_base) / ctx_.config.identifier / "webkit";
    network_session_ = webkit_network_session_new(data.c_str(), cache.c_str());
  }
}

WebKitWebView* Shell::make_web_view(bool automation_view) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  if (g_getenv("PENNOVA_CONSOLE")) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "pennova", nullptr);
  const std::string source = port_->page_script();
  const std::string app_pages = std::string(kAppScheme) + "://*/*";
  const gchar* allow[] = {app_pages.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "network-session",
                                            network_session_, "user-content-manager", content, "settings", settings,
                                            "is-controlled-by-automation", automation_view, nullptr));
  g_object_unref(content);
  g_object_unref(settings);
  return view;
}

}  // namespace pennova::shell::gtk
