#include "shell/gtk/navigation_guard.hpp"

#include "shell/core/app_scheme.hpp"
#include "shell/core/navigation_rules.hpp"

namespace pennova::shell::gtk {

namespace {

// Carries out a verdict on a decision; true when the decision was taken.
gboolean carry_out(const NavigationVerdict& verdict, WebKitPolicyDecision* decision, const std::string& uri,
                   ShellWindow& w, const NavigationGuard::Opener& opener) {
  if (verdict.allow) return FALSE;
  webkit_policy_decision_ignore(decision);
  if (verdict.open_externally) opener(uri, w.label);
  return TRUE;
}

}  // namespace

void NavigationGuard::guard(ShellWindow& w) {
  g_signal_connect(w.view, "decide-policy", G_CALLBACK(on_decide_policy), &w);
  g_signal_connect(w.view, "user-message-received", G_CALLBACK(on_web_process_message), &w);
  g_signal_connect(w.view, "create", G_CALLBACK(on_create_view), &w);
  // A top-level page that is not the application's (about:, data: or blob:
  // addresses, which sub-frames may use) is replaced by the start page.
  g_signal_connect(w.view, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer) {
                     if (event != WEBKIT_LOAD_COMMITTED) return;
                     const char* uri = webkit_web_view_get_uri(view);
                     if (must_return_to_start(uri ? uri : "")) {
                       webkit_web_view_load_uri(view, app_url("index.html").c_str());
                     }
                   }),
                   nullptr);
}

// Link clicks and form sends are stopped here in any frame (the page script
// already hands the top frame's link clicks over before they navigate). A
// script's main-frame load outside the program is cancelled by the web
// processes' module (src/web_process) before its request goes out and named
// to the host (below); should that module be missing, it is still stopped
// on its answer and handed over.
gboolean NavigationGuard::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type, gpointer window_ptr) {
  auto* w = static_cast<ShellWindow*>(window_ptr);
  const Opener& opener = w->navigation->opener_;
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* rd = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    const std::string uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(rd));
    const bool main_frame = webkit_response_policy_decision_is_main_frame_main_resource(rd);
    return carry_out(decide_response(uri, main_frame), decision, uri, *w, opener);
  }
  auto* nd = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nd);
  const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return carry_out(decide_new_window(uri), decision, uri, *w, opener);
  }
  const WebKitNavigationType kind = webkit_navigation_action_get_navigation_type(action);
  const bool sent_by_user = kind == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                            kind == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED ||
                            kind == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED;
  return carry_out(decide_navigation(uri, sent_by_user), decision, uri, *w, opener);
}

// A page's window.open makes no window and sends nothing: an external
// address goes to the system opener.
GtkWidget* NavigationGuard::on_create_view(WebKitWebView*, WebKitNavigationAction* action, gpointer window_ptr) {
  auto* w = static_cast<ShellWindow*>(window_ptr);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri && decide_new_window(uri).open_externally) w->navigation->opener_(uri, w->label);
  return nullptr;
}

// The web processes' module names a main-frame load it cancelled.
gboolean NavigationGuard::on_web_process_message(WebKitWebView*, WebKitUserMessage* message, gpointer window_ptr) {
  if (std::string_view(webkit_user_message_get_name(message)) != "pennova.external-navigation") return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE_STRING)) return TRUE;
  const std::string uri = g_variant_get_string(params, nullptr);
  auto* w = static_cast<ShellWindow*>(window_ptr);
  if (decide_stopped_load(uri).open_externally) w->navigation->opener_(uri, w->label);
  return TRUE;
}

}  // namespace pennova::shell::gtk
