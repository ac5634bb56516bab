// The window-state file (".window-state.json" in the application data
// folder): per window label its size, position, maximised, full-screen and
// decorated state. Visibility is recorded but never restored.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "shell/core/service.hpp"

namespace pennova::shell {

namespace window_state_flags {
inline constexpr unsigned kSize = 1, kPosition = 2, kMaximized = 4, kVisible = 8, kDecorations = 16, kFullscreen = 32;
inline constexpr unsigned kRestored = kSize | kPosition | kMaximized | kDecorations | kFullscreen;  // 55
}  // namespace window_state_flags

struct WindowState {
  int width = 0;
  int height = 0;
  std::optional<int> x;
  std::optional<int> y;
  bool maximized = false;
  bool fullscreen = false;
  bool decorated = true;
  bool visible = false;
};

// What to apply to a window being created, after the flags have filtered it.
struct WindowRestore {
  std::optional<std::pair<int, int>> size;
  std::optional<std::pair<int, int>> position;
  std::optional<bool> maximized;
  std::optional<bool> fullscreen;
  std::optional<bool> decorated;
  std::optional<bool> visible;
};

class WindowStateFile {
 public:
  explicit WindowStateFile(std::filesystem::path file, unsigned flags = window_state_flags::kRestored)
      : file_(std::move(file)), flags_(flags) {}

  // Reads the file; a missing file is an empty state. A damaged file is set
  // aside (renamed with ".damaged") so that nothing in it is lost, and the
  // answer says why.
  std::optional<std::string> load();
  // Writes the whole state atomically (temporary file, then rename).
  bool save() const;

  void set(const std::string& label, const WindowState& state) { states_[label] = state; }
  std::optional<WindowState> get(const std::string& label) const;
  WindowRestore restore_for(const std::string& label) const;
  const std::filesystem::path& path() const { return file_; }

  static json to_json(const WindowState& s);
  static std::optional<WindowState> from_json(const json& j);

 private:
  std::filesystem::path file_;
  unsigned flags_;
  std::map<std::string, WindowState> states_;
};

}  // namespace pennova::shell
