/*
 * Restores a window's saved geometry and keeps the stored copy current. adopt() applies the
 * restore plan and then connects the signal handlers, whose changes go through save_soon() and one
 * timer per window to record_and_save(). Closing a window records it at once, and save_all() does
 * so for a whole list. The handlers and the timer hold a raw ShellWindow pointer, so that object
 * must stay at its address while they can run, and release() must come before it goes away.
 */
#include "shell/gtk/window_state_keeper.hpp"

#include <climits>

#include "shell/core/window_state_rules.hpp"
#include "shell/gtk/x11_position.hpp"

namespace pennova::shell::gtk {

namespace {

// A change is written once things have settled.
constexpr guint kSaveDelayMs = 400;

}  // namespace

// A problem with the file is only logged, so startup carries on.
void WindowStateKeeper::load() {
  if (auto problem = file_.load()) g_warning("%s", problem->c_str());
}

void WindowStateKeeper::adopt(ShellWindow& w, const WindowOptions& o) {
  const RestorePlan plan =
      plan_restore(file_.restore_for(w.label), o.min_width, o.min_height, o.fullscreen, o.position);
  if (plan.default_size) gtk_window_set_default_size(w.window, plan.default_size->first, plan.default_size->second);
  if (plan.decorated) gtk_window_set_decorated(w.window, *plan.decorated);
  if (plan.maximize) gtk_window_maximize(w.window);
  if (plan.fullscreen) gtk_window_fullscreen(w.window);
  // A stored position is applied when the window is first shown, where the
  // display server lets a client place its windows (X11).
  if (plan.move_to) {
    // The handler runs long after adopt() has returned, so it needs its own heap copy. The signal
    // connection owns it, and the destroy callback frees it when the handler is disconnected.
    auto* target = new std::pair<int, int>(*plan.move_to);
    auto on_map = +[](GtkWidget* widget, gpointer data) {
      auto* p = static_cast<std::pair<int, int>*>(data);
      // A window is mapped again each time it is hidden and shown; INT_MIN marks the position as
      // used, so a later show leaves the window where the user put it.
      if (p->first != INT_MIN) x11_move_window(GTK_WINDOW(widget), p->first, p->second);
      p->first = INT_MIN;  // only the first time
    };
    g_signal_connect_data(
        w.window, "map", G_CALLBACK(on_map), target,
        [](gpointer data, GClosure*) { delete static_cast<std::pair<int, int>*>(data); }, G_CONNECT_DEFAULT);
  }
  // Connected last, so that applying the saved state above does not itself schedule a save.
  watch(w);
}

void WindowStateKeeper::record(ShellWindow& w) {
  WindowMeasurement m;
  m.maximized = gtk_window_is_maximized(w.window);
  m.fullscreen = gtk_window_is_fullscreen(w.window);
  m.width = gtk_widget_get_width(GTK_WIDGET(w.window));
  m.height = gtk_widget_get_height(GTK_WIDGET(w.window));
  // While a window is maximized, its current width and height are those of the maximized window;
  // GTK 4 keeps the size to return to in the default size.
  gtk_window_get_default_size(w.window, &m.default_width, &m.default_height);
  m.decorated = gtk_window_get_decorated(w.window);
  m.visible = gtk_widget_get_visible(GTK_WIDGET(w.window));
  if (position_is_meaningful(m)) m.position = x11_window_position(w.window);
  // The earlier entry goes in along with the new measurement. An empty result leaves the stored
  // entry as it was.
  if (auto state = capture_window_state(m, file_.get(w.label))) file_.set(w.label, *state);
}

void WindowStateKeeper::record_and_save(ShellWindow& w) {
  record(w);
  file_.save();
}

void WindowStateKeeper::save_soon(ShellWindow& w) {
  // A running timer is not pushed back: changes at 0, 100 and 300 ms give one save at 400 ms, with
  // the state of that moment. A change at 450 ms starts a new timer.
  if (w.save_timer) return;
  w.save_timer = g_timeout_add(
      kSaveDelayMs,
      [](gpointer data) -> gboolean {
        auto* win = static_cast<ShellWindow*>(data);
        // The source ends with this call, so its id must be cleared; a stale one would block every
        // later save_soon() and make release() remove a source that is gone.
        win->save_timer = 0;
        win->states->record_and_save(*win);
        return G_SOURCE_REMOVE;
      },
      &w);
}

void WindowStateKeeper::release(ShellWindow& w) {
  if (w.save_timer) g_source_remove(w.save_timer);
  w.save_timer = 0;
}

void WindowStateKeeper::save_all(const std::vector<ShellWindow*>& windows) {
  for (ShellWindow* w : windows) {
    // Drops the pending timer first, as the single save after the loop covers its change.
    release(*w);
    record(*w);
  }
  file_.save();
}

void WindowStateKeeper::watch(ShellWindow& w) {
  auto changed = +[](GObject*, GParamSpec*, gpointer data) {
    auto* win = static_cast<ShellWindow*>(data);
    win->states->save_soon(*win);
  };
  for (const char* property : {"notify::default-width", "notify::default-height", "notify::maximized",
                               "notify::fullscreened", "notify::decorated"}) {
    g_signal_connect(w.window, property, G_CALLBACK(changed), &w);
  }
  // Size changes of the shown window (resizing by the user or the system).
  g_signal_connect(w.window, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                     // The surface exists only once the window is realized, so its width can't be
                     // watched any earlier.
                     GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(widget));
                     g_signal_connect(surface, "notify::width", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer d) {
                                        auto* win = static_cast<ShellWindow*>(d);
                                        win->states->save_soon(*win);
                                      }),
                                      data);
                   }),
                   &w);
  g_signal_connect(w.window, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer data) -> gboolean {
                     auto* win = static_cast<ShellWindow*>(data);
                     win->states->record_and_save(*win);
                     // FALSE lets the close go on to the other handlers and GTK's default one.
                     return FALSE;
                   }),
                   &w);
}

}  // namespace pennova::shell::gtk
