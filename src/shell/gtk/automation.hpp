// WebDriver automation: lets WebKitWebDriver drive window "main" and the
// windows it opens, and ends the application with the driver's session.
#pragma once

#include <webkit/webkit.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "shell/core/automation_roster.hpp"

namespace pennova::shell::gtk {

class Automation {
 public:
  struct Hooks {
    // The view of an existing window, or of a new focused window made under
    // the given label; nothing when there is none.
    std::function<WebKitWebView*(const AutomationRoster::Context&)> view_for;
    // The driver ended its session.
    std::function<void()> session_ended;
  };
  struct AppInfo {
    std::string name;
    std::uint64_t major = 0, minor = 0, patch = 0;
  };

  Automation(bool enabled, AppInfo info, Hooks hooks)
      : roster_(enabled), info_(std::move(info)), hooks_(std::move(hooks)) {}
  Automation(const Automation&) = delete;
  Automation& operator=(const Automation&) = delete;

  bool enabled() const { return roster_.enabled(); }
  // Whether window `label`'s web view is made for the driver.
  bool drives(std::string_view label) const { return roster_.drives(label); }

  // Allows automation in `context` when enabled; answers the network session
  // the driver's views share, or nothing.
  WebKitNetworkSession* enable(WebKitWebContext* context);

 private:
  static void on_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self);

  AutomationRoster roster_;
  AppInfo info_;
  Hooks hooks_;
};

}  // namespace pennova::shell::gtk
