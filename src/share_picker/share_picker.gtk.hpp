// The share picker of the GTK host: a popover in the calling window with
// Copy, E-mail and Save.
#pragma once

namespace pennova::shell::gtk {
class Shell;
}

namespace pennova::share_picker {

// Installs the presenter for the share command (main thread, at start-up).
void install_share_picker(shell::gtk::Shell& shell);

}  // namespace pennova::share_picker
