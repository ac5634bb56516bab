// `plugin:window|...` and `plugin:webview|create_webview_window`: the pages'
// commands on the application's windows, over a toolkit-free interface that
// the platform layer implements.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "shell/core/service.hpp"

namespace pennova::shell {

struct MonitorInfo {
  std::string name;
  double scale_factor = 1;
  int x = 0, y = 0, width = 0, height = 0;  // physical pixels
  int work_x = 0, work_y = 0, work_width = 0, work_height = 0;
};
json monitor_json(const MonitorInfo& m);

// A window created on a page's request.
struct NewWindowRequest {
  std::string label;
  std::string url;  // a page of the application: "/focused/<id>?orgId=..."
  std::string title;
  int width = 800, height = 600;
  int min_width = 0, min_height = 0;
  bool resizable = true;
  bool fullscreen = false;
  bool overlay_title_bar = false;
  int controls_x = 20, controls_y = 26;
  bool transparent = false;
  bool shadow = true;
  bool drag_drop = true;
  bool visible = true;
  std::optional<std::pair<int, int>> position;  // logical pixels
};

// What the services need of the windows. Each call names a window by label;
// a failure carries the text the page gets.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual std::vector<std::string> labels() const = 0;
  virtual bool exists(const std::string& label) const = 0;
  virtual Result<void> show(const std::string& label) = 0;
  virtual Result<void> hide(const std::string& label) = 0;
  virtual Result<void> close(const std::string& label) = 0;    // raises the close request
  virtual Result<void> destroy(const std::string& label) = 0;  // closes without one
  virtual Result<void> focus(const std::string& label) = 0;
  virtual Result<void> set_always_on_top(const std::string& label, bool on) = 0;
  virtual Result<void> set_visible_on_all_workspaces(const std::string& label, bool on) = 0;
  virtual Result<void> start_dragging(const std::string& label) = 0;
  virtual Result<void> toggle_maximize(const std::string& label) = 0;
  virtual Result<std::pair<int, int>> outer_position(const std::string& label) = 0;
  virtual std::optional<MonitorInfo> current_monitor(const std::string& label) = 0;
  virtual std::optional<MonitorInfo> primary_monitor() = 0;
  virtual std::vector<MonitorInfo> monitors() = 0;
  virtual Result<void> create(const NewWindowRequest& request) = 0;
  // The window's state, as the desktop reports it. `AlwaysOnTopSupported`:
  // whether the desktop lets the application keep this window above others.
  enum class State { Visible, Focused, Maximized, AlwaysOnTop, AlwaysOnTopSupported };
  virtual bool state(const std::string& label, State which) = 0;
  virtual double scale_factor(const std::string& label) = 0;
};

class WindowService final : public Service {
 public:
  explicit WindowService(WindowControl& windows) : windows_(windows) {}
  std::string_view name() const override { return "window"; }
  bool has_command(std::string_view command) const override;
  void call(ServiceCall call, Responder respond) override;

 private:
  WindowControl& windows_;
};

class WebviewService final : public Service {
 public:
  explicit WebviewService(WindowControl& windows) : windows_(windows) {}
  std::string_view name() const override { return "webview"; }
  bool has_command(std::string_view command) const override { return command == "create_webview_window"; }
  void call(ServiceCall call, Responder respond) override;

  // The request for `create_webview_window`'s options, or the refusal: only
  // focused windows ("focused-*") showing a page of the application.
  static Result<NewWindowRequest> read_new_window(const json& args);

 private:
  WindowControl& windows_;
};

// Whether `url` names a page of the application (a path from its root, no
// scheme or host of its own).
bool is_app_route(std::string_view url);

}  // namespace pennova::shell
