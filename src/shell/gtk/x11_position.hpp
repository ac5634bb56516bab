// Window positions on X11. GTK 4 leaves placement to the display server; on
// X11 a client may still read and set its own position, on Wayland it
// cannot (these answer nothing / false there).
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <utility>

namespace pennova::shell::gtk {

// The window's top-left corner on the screen, in logical pixels.
std::optional<std::pair<int, int>> x11_window_position(GtkWindow* window);
// Moves a shown window; false when the display server does not allow it.
bool x11_move_window(GtkWindow* window, int x, int y);

}  // namespace pennova::shell::gtk
