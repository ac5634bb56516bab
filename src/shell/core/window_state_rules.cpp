/*
 * Decides what to record of a window and how a recorded state shapes a new one, using only the
 * arguments and touching no window. Capturing falls back on the previous state for whatever the
 * window cannot show at the moment; planning combines the filtered saved state with the window's
 * own options.
 */
#include "shell/core/window_state_rules.hpp"

#include <algorithm>

namespace pennova::shell {

bool position_is_meaningful(const WindowMeasurement& m) { return m.visible && !m.maximized && !m.fullscreen; }

std::optional<WindowState> capture_window_state(const WindowMeasurement& m,
                                                const std::optional<WindowState>& previous) {
  int width = 0, height = 0;
  if (!m.maximized && !m.fullscreen) {
    width = m.width;
    height = m.height;
  }
  // A window maximised to 1920x1080 that was last recorded at 800x600 keeps 800x600; without an
  // earlier record it gets its default size.
  if (width <= 0 || height <= 0) {
    // Keep the normal size while maximised, full screen or never shown.
    if (previous) {
      width = previous->width;
      height = previous->height;
    } else {
      width = m.default_width;
      height = m.default_height;
    }
  }
  if (width <= 0 || height <= 0) return std::nullopt;
  WindowState s;
  s.width = width;
  s.height = height;
  s.maximized = m.maximized;
  s.fullscreen = m.fullscreen;
  s.decorated = m.decorated;
  s.visible = m.visible;
  std::optional<std::pair<int, int>> position;
  if (position_is_meaningful(m)) position = m.position;
  if (!position && previous && previous->x && previous->y) position = std::pair{*previous->x, *previous->y};
  if (position) {
    s.x = position->first;
    s.y = position->second;
  }
  return s;
}

RestorePlan plan_restore(const WindowRestore& saved, int min_width, int min_height, bool fullscreen_option,
                         std::optional<std::pair<int, int>> position_option) {
  RestorePlan plan;
  // Each side is raised on its own: a saved 300x900 with a minimum of 400x500 opens at 400x900.
  if (saved.size)
    plan.default_size = std::pair{std::max(saved.size->first, min_width), std::max(saved.size->second, min_height)};
  plan.decorated = saved.decorated;
  plan.maximize = saved.maximized.value_or(false);
  // The option counts only when no size was restored, so a window last left in normal mode does
  // not reopen full screen.
  plan.fullscreen = saved.fullscreen.value_or(false) || (!saved.size && fullscreen_option);
  plan.move_to = saved.position ? saved.position : position_option;
  return plan;
}

}  // namespace pennova::shell
