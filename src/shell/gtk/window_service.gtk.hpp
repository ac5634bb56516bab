// The window interface of the window and web-view services over the GTK
// shell's windows.
#pragma once

#include <set>

#include "shell/core/window_service.hpp"
#include "shell/gtk/shell.hpp"

namespace pennova::shell::gtk {

// Carries out window requests on the windows of a Shell that it holds by reference, so the Shell
// has to outlive this object. Callers name a window by its label, and no GTK pointer crosses the
// public interface. Actions report failure through Result, while the monitor queries return an
// empty optional and give no reason.
class ShellWindows final : public WindowControl {
 public:
  explicit ShellWindows(Shell& shell);

  // Makes the close requests of the existing windows reach their pages.
  void attach_all();

  std::vector<std::string> labels() const override;
  bool exists(const std::string& label) const override;
  Result<void> show(const std::string& label) override;
  Result<void> hide(const std::string& label) override;
  Result<void> close(const std::string& label) override;
  Result<void> destroy(const std::string& label) override;
  Result<void> focus(const std::string& label) override;
  Result<void> set_always_on_top(const std::string& label, bool on) override;
  Result<void> set_visible_on_all_workspaces(const std::string& label, bool on) override;
  Result<void> start_dragging(const std::string& label) override;
  Result<void> toggle_maximize(const std::string& label) override;
  Result<std::pair<int, int>> outer_position(const std::string& label) override;
  std::optional<MonitorInfo> current_monitor(const std::string& label) override;
  std::optional<MonitorInfo> primary_monitor() override;
  std::vector<MonitorInfo> monitors() override;
  Result<void> create(const NewWindowRequest& request) override;
  bool state(const std::string& label, State which) override;
  double scale_factor(const std::string& label) override;

 private:
  void attach(const std::string& label);
  // Takes a label rather than a pointer, so the answer can be looked up afresh for each close
  // request.
  bool page_handles_close(const std::string& label);
  GtkWindow* gtk_window(const std::string& label) const;

  Shell& shell_;
  // Labels, not window pointers, so an entry never dangles; as a set it holds a label once however
  // often it is inserted.
  std::set<std::string> attached_;
};

}  // namespace pennova::shell::gtk
