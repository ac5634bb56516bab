// Which windows a WebDriver session drives. The driver's first browsing
// context is window "main" with its whole set-up; each further one (a new
// window asked for by a test) is a focused window
// "focused-automation-<n>" of the application's start page.
#pragma once

#include <string>
#include <string_view>

namespace pennova::shell {

class AutomationRoster {
 public:
  explicit AutomationRoster(bool enabled) : enabled_(enabled) {}

  bool enabled() const { return enabled_; }
  // Whether the web view of window `label` is one the driver controls:
  // window "main" and the focused windows, which it may switch to.
  bool drives(std::string_view label) const;

  // The window for the driver's next browsing context.
  struct Context {
    std::string label;
    bool existing = false;  // the window is already there (window "main")
  };
  Context next_context();

 private:
  bool enabled_;
  bool main_handed_over_ = false;
  int windows_made_ = 0;
};

}  // namespace pennova::shell
