// Keeps each window's web view on the application's pages: WebKit's
// navigation signals go through the navigation rules, and what the rules
// stop and the system opener handles is handed to it.
#pragma once

#include <functional>
#include <string>

#include "shell/gtk/shell_window.hpp"

namespace pennova::shell::gtk {

class NavigationGuard {
 public:
  // Opens `url` outside the program on behalf of window `from_label`.
  using Opener = std::function<void(const std::string& url, const std::string& from_label)>;

  explicit NavigationGuard(Opener opener) : opener_(std::move(opener)) {}
  NavigationGuard(const NavigationGuard&) = delete;
  NavigationGuard& operator=(const NavigationGuard&) = delete;

  // Guards the window's view. The window's record must point here
  // (`ShellWindow::navigation`).
  void guard(ShellWindow& w);

 private:
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer window);
  static GtkWidget* on_create_view(WebKitWebView*, WebKitNavigationAction* action, gpointer window);
  static gboolean on_web_process_message(WebKitWebView*, WebKitUserMessage* message, gpointer window);

  Opener opener_;
};

}  // namespace pennova::shell::gtk
