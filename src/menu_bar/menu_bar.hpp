// The menu bar shown at the top of every application window: one shared
// GMenu, each custom item an application action "app.<id>" whose choice is
// sent to the window that was active as the event "menu-bar:action".
#pragma once

namespace pennova::shell::gtk {
class Shell;
}

namespace pennova::menu_bar {

// Builds and sets the menu bar once, at start-up on the main thread.
void install_menu_bar(shell::gtk::Shell& shell);

}  // namespace pennova::menu_bar
