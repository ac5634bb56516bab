// The native dialog shown when the program cannot start (for example its
// database cannot be opened): what failed and what the user can rely on.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace pennova::shell::gtk {

struct StartFailure {
  std::string title;        // the window title
  std::string heading;      // what failed, one sentence
  std::string details;      // the reason, the file's path, what was left as it was
  std::string alternative;  // the label of a second choice besides "Quit" (none when empty)
};

enum class StartChoice { quit, alternative };

// Shows the dialog as a window of `app`, which keeps running while it is
// open; closing it closes the window and with it the last one of the app.
void show_start_failure_dialog(GtkApplication* app, const StartFailure& failure);

// Shows the dialog with both of its choices and waits for the answer while
// the program starts (the main loop runs meanwhile). "Quit" is the default:
// Enter and closing the dialog choose it.
StartChoice ask_start_failure(GtkApplication* app, const StartFailure& failure);

}  // namespace pennova::shell::gtk
