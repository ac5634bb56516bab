// One window of the shell and its one web view, and the options a window is
// made with.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <optional>
#include <string>
#include <utility>

namespace pennova::shell::gtk {

class Shell;
class WindowStateKeeper;
class NavigationGuard;
class BridgePort;

// The options of a window created after start-up (focused windows).
struct WindowOptions {
  std::string label;
  std::string url = "index.html";  // a page of the application's scheme
  std::string title;
  int width = 800, height = 600;
  int min_width = 0, min_height = 0;
  bool resizable = true;
  bool decorations = true;
  bool transparent = true;
  bool fullscreen = false;
  bool visible = true;
  bool overlay_title_bar = true;  // the page reaches the top edge
  int controls_x = 20, controls_y = 26;
  std::optional<std::pair<int, int>> position;
};

// The signal handlers of a window get its record as their data, so that
// forgetting the window disconnects all of them at once.
struct ShellWindow {
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  Shell* shell = nullptr;
  WindowStateKeeper* states = nullptr;
  NavigationGuard* navigation = nullptr;
  BridgePort* port = nullptr;
  guint save_timer = 0;  // a state save waiting for changes to settle
};

}  // namespace pennova::shell::gtk
