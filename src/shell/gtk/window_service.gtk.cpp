// The window interface of the window and web-view services over the GTK
// shell's windows.
//
// GTK 4 leaves placement to the display server. On X11 the shell asks the
// window manager through the EWMH hints (keep above, all workspaces) and
// reads and sets positions with Xlib. On Wayland no client can do these:
// always-on-top and all-workspaces requests are accepted without effect,
// and a window's position reads as (0, 0).
#include "shell/gtk/window_service.gtk.hpp"

#include <gdk/x11/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>

#include "shell/core/test_switches.hpp"

namespace pennova::shell::gtk {

namespace {

// Used both to look for listeners and to emit, so the two cannot drift apart; pages must listen
// under exactly this name.
constexpr const char* kCloseRequested = "window://close-requested";

// Null until the window is realized, because GTK makes the surface only then.
GdkSurface* surface_of(GtkWindow* window) {
  GtkNative* native = GTK_NATIVE(window);
  return native ? gtk_native_get_surface(native) : nullptr;
}

// False on Wayland, but also for an X11 window that is not realized yet. Callers that must tell
// the two apart realize the window first.
bool on_x11(GtkWindow* window) {
  GdkSurface* surface = surface_of(window);
  return surface && GDK_IS_X11_SURFACE(surface);
}

// Valid only on an X11 display; the callers here have on_x11() answer true before they come this
// far.
Display* xdisplay_of(GtkWindow* window) {
  return gdk_x11_display_get_xdisplay(gtk_widget_get_display(GTK_WIDGET(window)));
}

// Looks for the property by which an EWMH window manager announces itself on the root window. The
// atom is looked up without creating it, so None already means that nobody on this display has
// ever used the name.
bool window_manager_running(Display* display) {
  Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type;
  int format;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  bool running = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format,
                                    &items, &after, &data) == Success &&
                 items == 1;
  if (data) XFree(data);
  return running;
}

// Reads the hints now set on the window, at most 64 of them; the list is empty when the property
// is missing or cannot be read.
std::vector<Atom> net_wm_state(Display* display, ::Window xid) {
  std::vector<Atom> atoms;
  Atom type;
  int format;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, xid, XInternAtom(display, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type,
                         &format, &items, &after, &data) == Success &&
      data) {
    // Xlib hands out format-32 items as an array of long, whatever the size of long, and Atom has
    // that same width, so the data can be read as atoms directly.
    auto* list = reinterpret_cast<Atom*>(data);
    atoms.assign(list, list + items);
  }
  // Freed even when there are no items, since Xlib may still have allocated a buffer.
  if (data) XFree(data);
  return atoms;
}

// Adds or removes a _NET_WM_STATE hint: a request to the window manager,
// and, with no window manager to answer it, the property itself.
void set_wm_state(GtkWindow* window, const char* hint, bool on) {
  Display* display = xdisplay_of(window);
  ::Window xid = gdk_x11_surface_get_xid(surface_of(window));
  Atom state = XInternAtom(display, "_NET_WM_STATE", False);
  Atom atom = XInternAtom(display, hint, False);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = xid;
  event.xclient.message_type = state;
  event.xclient.format = 32;
  event.xclient.data.l[0] = on ? 1 : 0;  // _NET_WM_STATE_ADD / _REMOVE
  event.xclient.data.l[1] = static_cast<long>(atom);
  event.xclient.data.l[3] = 1;  // from a normal application
  // The message goes to the root window with the substructure masks, because that is where a
  // window manager listens for such requests. Sent to the window itself, it would only come back
  // to this program.
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  if (!window_manager_running(display)) {
    auto atoms = net_wm_state(display, xid);
    // Removing the atom before adding it keeps the list free of duplicates: {sticky, above}
    // switched on becomes {sticky}, then {sticky, above}; switched off it stays {sticky}. Other
    // hints are kept, as the whole property is replaced.
    atoms.erase(std::remove(atoms.begin(), atoms.end(), atom), atoms.end());
    if (on) atoms.push_back(atom);
    XChangeProperty(display, xid, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(atoms.data()),
                    static_cast<int>(atoms.size()));
  }
  // Xlib buffers requests, so without the flush the change could wait until something else talks
  // to the server.
  XFlush(display);
}

// Asks for every workspace by sending the desktop number 0xFFFFFFFF, which EWMH reserves for that.
// As in set_wm_state(), the property is written directly only when no window manager is there to
// do it.
void set_wm_desktop_all(GtkWindow* window, bool on) {
  Display* display = xdisplay_of(window);
  ::Window xid = gdk_x11_surface_get_xid(surface_of(window));
  Atom desktop = XInternAtom(display, "_NET_WM_DESKTOP", False);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = xid;
  event.xclient.message_type = desktop;
  event.xclient.format = 32;
  event.xclient.data.l[0] = on ? 0xFFFFFFFFL : 0;
  event.xclient.data.l[1] = 1;
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  if (!window_manager_running(display)) {
    // Must be a long: Xlib reads format-32 data in units of long, which is 8 bytes on 64-bit
    // Linux, so a 32-bit variable would be read past its end.
    long value = on ? 0xFFFFFFFFL : 0;
    XChangeProperty(display, xid, desktop, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&value),
                    1);
  }
  XFlush(display);
}

// Converts GDK's logical units into device pixels. A monitor of 1920x1080 logical units at x =
// 1920 and scale 2 becomes 3840x2160 at x = 3840.
MonitorInfo info_of(GdkMonitor* monitor) {
  MonitorInfo m;
  if (const char* connector = gdk_monitor_get_connector(monitor)) m.name = connector;
  const int scale = gdk_monitor_get_scale_factor(monitor);
  m.scale_factor = scale;
  GdkRectangle g;
  gdk_monitor_get_geometry(monitor, &g);
  m.x = g.x * scale;
  m.y = g.y * scale;
  m.width = g.width * scale;
  m.height = g.height * scale;
  // Starts as the full monitor, so where X11 cannot name a work area the two rectangles are equal.
  GdkRectangle work = g;
  if (GDK_IS_X11_MONITOR(monitor)) gdk_x11_monitor_get_workarea(monitor, &work);
  m.work_x = work.x * scale;
  m.work_y = work.y * scale;
  m.work_width = work.width * scale;
  m.work_height = work.height * scale;
  return m;
}

}  // namespace

// Keeps only a reference, so the shell must outlive this object.
ShellWindows::ShellWindows(Shell& shell) : shell_(shell) {}

// Covers the windows that exist already; create() attaches its own. Calling it again does no harm,
// as attach() skips labels it knows.
void ShellWindows::attach_all() {
  for (const auto& label : shell_.window_labels()) attach(label);
}

// A window whose page listens for close requests is not closed by the
// shell: the page hears the request and hides or destroys its window.
void ShellWindows::attach(const std::string& label) {
  Shell::Window* w = shell_.window(label);
  if (!w || attached_.count(label)) return;
  // Guards against a second set of handlers, which would send the page two events for one close.
  attached_.insert(label);
  // The shell frees its window record when the window goes; these handlers
  // keep their own copy of what they need.
  struct Link {
    ShellWindows* self;
    std::string label;
  };
  // Runs when a handler is disconnected or its window is finalized. Each handler gets a Link of
  // its own, since a shared one would be deleted twice. The links also point to this object, which
  // therefore has to outlive the windows.
  auto free_link = [](gpointer data, GClosure*) { delete static_cast<Link*>(data); };
  g_signal_connect_data(w->window, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer data) -> gboolean {
                          auto* link = static_cast<Link*>(data);
                          // TRUE stops GTK's own handling, which would destroy the window; FALSE
                          // lets the close go on.
                          return link->self->page_handles_close(link->label);
                        }),
                        new Link{this, label}, free_link, GConnectFlags(0));
  g_signal_connect_data(w->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                          auto* link = static_cast<Link*>(data);
                          // Frees the label, so that a later window of the same name gets its
                          // handlers too.
                          link->self->attached_.erase(link->label);
                        }),
                        new Link{this, label}, free_link, GConnectFlags(0));
}

// Decides a close for both the window's close button and close(). With no listener it answers
// false and the caller closes the window; otherwise it emits the event, with the label as payload,
// and leaves the rest to the page.
bool ShellWindows::page_handles_close(const std::string& label) {
  if (shell_.event_bus().targets(kCloseRequested, &label).empty()) return false;
  json payload = json::object();
  payload["label"] = label;
  shell_.event_service()->emit(kCloseRequested, payload);
  return true;
}

// Null for an unknown label. The methods below pass the result straight to GTK, so the label must
// exist when they are called.
GtkWindow* ShellWindows::gtk_window(const std::string& label) const {
  Shell::Window* w = shell_.window(label);
  return w ? w->window : nullptr;
}

std::vector<std::string> ShellWindows::labels() const { return shell_.window_labels(); }

bool ShellWindows::exists(const std::string& label) const { return shell_.window(label) != nullptr; }

Result<void> ShellWindows::show(const std::string& label) {
  // Test builds: PENNOVA_TEST_HOLD_FIRST_SHOW=1 answers the first show
  // request without showing and says so on stderr, so an end-to-end test can
  // see the window still hidden after the page asked.
  static bool held = false;
  if (!held && g_strcmp0(test_switch("PENNOVA_TEST_HOLD_FIRST_SHOW"), "1") == 0) {
    held = true;
    g_printerr("pennova-test: held show of %s\n", label.c_str());
    return {};
  }
  if (test_switch("PENNOVA_TEST_LOG_WINDOWS")) g_printerr("pennova-test: show asked for %s\n", label.c_str());
  // Shown without asking for focus; focus() is the call that asks for it.
  shell_.show(label, false);
  return {};
}

Result<void> ShellWindows::hide(const std::string& label) {
  gtk_widget_set_visible(GTK_WIDGET(gtk_window(label)), FALSE);
  return {};
}

Result<void> ShellWindows::close(const std::string& label) {
  // GTK ignores a close of a window that was never shown; the request still
  // goes to the page.
  if (page_handles_close(label)) return {};
  GtkWindow* window = gtk_window(label);
  // gtk_window_close() raises close-request again, but no page listened a moment ago, so the
  // handler answers FALSE and GTK destroys the window. A window that is not realized gets no such
  // signal and is destroyed directly.
  if (gtk_widget_get_realized(GTK_WIDGET(window))) gtk_window_close(window);
  else gtk_window_destroy(window);
  return {};
}

// Raises no close-request, so the page is not asked. A page that took over the close can end its
// window this way without starting the round again.
Result<void> ShellWindows::destroy(const std::string& label) {
  gtk_window_destroy(gtk_window(label));
  return {};
}

Result<void> ShellWindows::focus(const std::string& label) {
  shell_.show(label, true);
  return {};
}

Result<void> ShellWindows::set_always_on_top(const std::string& label, bool on) {
  GtkWindow* window = gtk_window(label);
  // The hint needs an X11 window id, and on_x11() would answer false without a surface. Realizing
  // creates both without showing the window.
  if (!gtk_widget_get_realized(GTK_WIDGET(window))) gtk_widget_realize(GTK_WIDGET(window));
  if (on_x11(window)) set_wm_state(window, "_NET_WM_STATE_ABOVE", on);
  return {};
}

Result<void> ShellWindows::set_visible_on_all_workspaces(const std::string& label, bool on) {
  GtkWindow* window = gtk_window(label);
  if (!gtk_widget_get_realized(GTK_WIDGET(window))) gtk_widget_realize(GTK_WIDGET(window));
  if (on_x11(window)) {
    // Two separate hints: the desktop number puts the window on every workspace, while the sticky
    // state keeps its place on screen where a window manager scrolls over a large desktop.
    set_wm_desktop_all(window, on);
    set_wm_state(window, "_NET_WM_STATE_STICKY", on);
  }
  return {};
}

bool ShellWindows::state(const std::string& label, State which) {
  GtkWindow* window = gtk_window(label);
  switch (which) {
    case State::Visible:
      return gtk_widget_get_visible(GTK_WIDGET(window));
    case State::Focused:
      return gtk_window_is_active(window);
    case State::Maximized:
      return gtk_window_is_maximized(window);
    // Read back from the window's property, not from the last request, so it reflects what the
    // window manager made of it. Before the window is realized the answer is false.
    case State::AlwaysOnTop: {
      if (!on_x11(window)) return false;
      Display* display = xdisplay_of(window);
      auto atoms = net_wm_state(display, gdk_x11_surface_get_xid(surface_of(window)));
      Atom above = XInternAtom(display, "_NET_WM_STATE_ABOVE", False);
      return std::find(atoms.begin(), atoms.end(), above) != atoms.end();
    }
    case State::AlwaysOnTopSupported:
      // Only X11 lets a client ask to be kept above; Wayland leaves it to the compositor.
      if (!gtk_widget_get_realized(GTK_WIDGET(window))) gtk_widget_realize(GTK_WIDGET(window));
      return on_x11(window);
  }
  return false;
}

double ShellWindows::scale_factor(const std::string& label) {
  return gtk_widget_get_scale_factor(GTK_WIDGET(gtk_window(label)));
}

// Hands the move over to the display server or window manager, which then follows the pointer by
// itself. It is meant to be called while the primary button is down, as that is the button named
// to GDK.
Result<void> ShellWindows::start_dragging(const std::string& label) {
  GtkWindow* window = gtk_window(label);
  GdkSurface* surface = surface_of(window);
  if (!surface || !GDK_IS_TOPLEVEL(surface)) return fail("the window is not shown");
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window)));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return fail("no pointer to drag with");
  double x = 0, y = 0;
  // Gives the pointer's place relative to the surface, which is what gdk_toplevel_begin_move()
  // expects.
  gdk_surface_get_device_position(surface, pointer, &x, &y, nullptr);
  gdk_toplevel_begin_move(GDK_TOPLEVEL(surface), pointer, GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
  return {};
}

Result<void> ShellWindows::toggle_maximize(const std::string& label) {
  GtkWindow* window = gtk_window(label);
  if (gtk_window_is_maximized(window)) gtk_window_unmaximize(window);
  else gtk_window_maximize(window);
  return {};
}

// Answers in device pixels, while create() takes a position in logical units: a window placed at
// (100, 50) on a monitor of scale 2 is reported near (200, 100).
Result<std::pair<int, int>> ShellWindows::outer_position(const std::string& label) {
  GtkWindow* window = gtk_window(label);
  if (!on_x11(window)) return std::make_pair(0, 0);
  Display* display = xdisplay_of(window);
  ::Window child;
  int x = 0, y = 0;
  // Maps the window's own corner (0, 0) to root coordinates. Its plain x and y would be relative
  // to its parent, which may be a frame the window manager put around it.
  XTranslateCoordinates(display, gdk_x11_surface_get_xid(surface_of(window)), DefaultRootWindow(display), 0, 0, &x, &y,
                        &child);
  return std::make_pair(x, y);
}

// Falls back to the primary monitor while the window has no surface or GDK cannot place it on a
// monitor.
std::optional<MonitorInfo> ShellWindows::current_monitor(const std::string& label) {
  GtkWindow* window = gtk_window(label);
  GdkSurface* surface = surface_of(window);
  if (!surface) return primary_monitor();
  GdkMonitor* monitor = gdk_display_get_monitor_at_surface(gtk_widget_get_display(GTK_WIDGET(window)), surface);
  if (!monitor) return primary_monitor();
  return info_of(monitor);
}

// GTK 4 knows a primary monitor only on X11. Elsewhere, or when X11 names none, the first monitor
// listed stands in; with no display or no monitor there is no answer.
std::optional<MonitorInfo> ShellWindows::primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  if (GDK_IS_X11_DISPLAY(display))
    if (GdkMonitor* primary = gdk_x11_display_get_primary_monitor(display)) return info_of(primary);
  auto all = monitors();
  if (all.empty()) return std::nullopt;
  return all.front();
}

std::vector<MonitorInfo> ShellWindows::monitors() {
  std::vector<MonitorInfo> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  GListModel* list = gdk_display_get_monitors(display);
  for (guint i = 0, n = g_list_model_get_n_items(list); i < n; ++i) {
    // The list belongs to the display, but each item comes with a new reference that has to be
    // dropped once its values are copied.
    auto* monitor = GDK_MONITOR(g_list_model_get_item(list, i));
    out.push_back(info_of(monitor));
    g_object_unref(monitor);
  }
  return out;
}

Result<void> ShellWindows::create(const NewWindowRequest& r) {
  WindowOptions o;
  o.label = r.label;
  o.url = r.url;
  o.title = r.title;
  o.width = r.width;
  o.height = r.height;
  o.min_width = r.min_width;
  o.min_height = r.min_height;
  o.resizable = r.resizable;
  o.fullscreen = r.fullscreen;
  o.transparent = r.transparent;
  o.overlay_title_bar = r.overlay_title_bar;
  o.controls_x = r.controls_x;
  o.controls_y = r.controls_y;
  // Made hidden whatever was requested, so that the close handlers and the position are in place
  // before the user can see or close the window.
  o.visible = false;
  o.position = r.position;
  Shell::Window* w = shell_.create_window(o);
  // The shell makes no window when the label is already taken.
  if (!w) return fail("cannot create window " + r.label);
  attach(r.label);
  if (r.position) {
    // Placed once the window has its X11 surface; elsewhere the display
    // server places it.
    gtk_widget_realize(GTK_WIDGET(w->window));
    if (on_x11(w->window)) {
      int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w->window));
      // Xlib counts device pixels, so (100, 50) at scale 2 moves the window to (200, 100).
      XMoveWindow(xdisplay_of(w->window), gdk_x11_surface_get_xid(surface_of(w->window)), r.position->first * scale,
                  r.position->second * scale);
    }
  }
  // A new window takes the focus, unlike one brought up through show().
  if (r.visible) shell_.show(r.label, true);
  return {};
}

}  // namespace pennova::shell::gtk
