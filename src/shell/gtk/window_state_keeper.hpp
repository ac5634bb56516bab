// Keeps the window-state file in step with the windows: applies a window's
// saved state when it is made, records it shortly after each change and when
// it closes, and records every window when the application ends.
#pragma once

#include <filesystem>
#include <vector>

#include "shell/core/window_state.hpp"
#include "shell/gtk/shell_window.hpp"

namespace pennova::shell::gtk {

class WindowStateKeeper {
 public:
  explicit WindowStateKeeper(std::filesystem::path file) : file_(std::move(file)) {}
  WindowStateKeeper(const WindowStateKeeper&) = delete;
  WindowStateKeeper& operator=(const WindowStateKeeper&) = delete;

  // Reads the file (once GTK is up); a damaged file is reported and set aside.
  void load();

  // Gives a new window its saved state (or its options' size and place) and
  // watches it for changes from then on. The window's record must point
  // here (`ShellWindow::states`).
  void adopt(ShellWindow& w, const WindowOptions& options);
  // Ends the pending save of a window about to be forgotten.
  void release(ShellWindow& w);

  // Records every window and writes the file (the application is ending).
  void save_all(const std::vector<ShellWindow*>& windows);

 private:
  void record(ShellWindow& w);
  void record_and_save(ShellWindow& w);
  void save_soon(ShellWindow& w);
  void watch(ShellWindow& w);

  WindowStateFile file_;
};

}  // namespace pennova::shell::gtk
