// How a window's state is read from the window when it is recorded, and what
// a saved state does to a window being made.
#pragma once

#include <optional>
#include <utility>

#include "shell/core/window_state.hpp"

namespace pennova::shell {

// What the window shows of itself at the moment its state is recorded.
struct WindowMeasurement {
  int width = 0, height = 0;                  // shown size; 0 when never shown
  int default_width = 0, default_height = 0;  // the size it opens with
  bool maximized = false;
  bool fullscreen = false;
  bool decorated = true;
  bool visible = false;
  std::optional<std::pair<int, int>> position;  // where the display server has it
};

// Whether the window's place on the screen means anything now: shown, and
// neither maximised nor full screen. Only then is it worth asking for.
bool position_is_meaningful(const WindowMeasurement& m);

// The state to keep for a window. A maximised, full-screen or never shown
// window keeps its earlier normal size and place; nothing when no size is
// known at all.
std::optional<WindowState> capture_window_state(const WindowMeasurement& m, const std::optional<WindowState>& previous);

// What to do to a window being made, from its saved state and its options.
struct RestorePlan {
  std::optional<std::pair<int, int>> default_size;  // never below the minimum size
  std::optional<bool> decorated;
  bool maximize = false;
  bool fullscreen = false;
  std::optional<std::pair<int, int>> move_to;  // applied when first shown
};

RestorePlan plan_restore(const WindowRestore& saved, int min_width, int min_height, bool fullscreen_option,
                         std::optional<std::pair<int, int>> position_option);

}  // namespace pennova::shell
