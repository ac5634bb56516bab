/*
 * Connects WebKit's automation signals to the roster and the hooks. enable() must run on the
 * context first; a starting session then gets the application's name and version, and its requests
 * for views and its end are passed to the hooks. The handlers receive this object as a bare
 * pointer, so it has to outlive the context and its sessions.
 */
#include "shell/gtk/automation.hpp"

namespace pennova::shell::gtk {

WebKitNetworkSession* Automation::enable(WebKitWebContext* context) {
  if (!roster_.enabled()) return nullptr;
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_started), this);
  return webkit_web_context_get_network_session_for_automation(context);
}

void Automation::on_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self_ptr) {
  auto* self = static_cast<Automation*>(self_ptr);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, self->info_.name.c_str());
  webkit_application_info_set_version(info, self->info_.major, self->info_.minor, self->info_.patch);
  webkit_automation_session_set_application_info(session, info);
  // The session holds its own reference, so the one made here is given up.
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), self);
  g_signal_connect(session, "will-close", G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) {
                     auto* automation = static_cast<Automation*>(data);
                     if (automation->hooks_.session_ended) automation->hooks_.session_ended();
                   }),
                   self);
}

// The roster picks the context and the hook supplies its view; without a hook the roster is not
// asked and the driver gets no view.
WebKitWebView* Automation::on_create_web_view(WebKitAutomationSession*, gpointer self_ptr) {
  auto* self = static_cast<Automation*>(self_ptr);
  return self->hooks_.view_for ? self->hooks_.view_for(self->roster_.next_context()) : nullptr;
}

}  // namespace pennova::shell::gtk
