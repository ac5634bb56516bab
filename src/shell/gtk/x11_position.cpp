/*
 * Reads and sets window positions with plain Xlib calls. X11 counts in device pixels and the
 * callers in logical ones, so both functions convert by the surface's scale factor.
 */
#include "shell/gtk/x11_position.hpp"

#include <gdk/x11/gdkx.h>

namespace pennova::shell::gtk {

namespace {

// Null before the window is realized and on other display servers.
GdkSurface* x11_surface(GtkWindow* window) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  return surface && GDK_IS_X11_SURFACE(surface) ? surface : nullptr;
}

}  // namespace

std::optional<std::pair<int, int>> x11_window_position(GtkWindow* window) {
  GdkSurface* surface = x11_surface(window);
  if (!surface) return std::nullopt;
  Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
  int x = 0, y = 0;
  ::Window child;
  // Translating the window's own corner to the root window gives a screen position even when a
  // window manager has put the window inside a frame.
  if (!XTranslateCoordinates(display, gdk_x11_surface_get_xid(surface), DefaultRootWindow(display), 0, 0, &x, &y,
                             &child)) {
    return std::nullopt;
  }
  const int scale = gdk_surface_get_scale_factor(surface);
  // Whole-number division: at scale 2, 301 becomes 150.
  return std::pair{x / scale, y / scale};
}

bool x11_move_window(GtkWindow* window, int x, int y) {
  GdkSurface* surface = x11_surface(window);
  if (!surface) return false;
  Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
  const int scale = gdk_surface_get_scale_factor(surface);
  XMoveWindow(display, gdk_x11_surface_get_xid(surface), x * scale, y * scale);
  // Xlib buffers requests; this sends the move now, without waiting for its outcome.
  XFlush(display);
  return true;
}

}  // namespace pennova::shell::gtk
