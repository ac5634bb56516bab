/*
 * Builds the GTK menu bar from the menu model and carries out what its items ask for. Installation
 * creates one application action per item, builds the GMenu that refers to those actions by name,
 * and attaches shortcuts. Choosing a custom item emits an event to the page, while a standard item
 * acts directly on the shell, the active window or its web view. The handlers share one MenuBar
 * object holding the shell and the custom actions, so it has to be filled in before an action can
 * fire. Enabled and checked states come back through the MenuMarks interface published as the last
 * step.
 */
#include "menu_bar/menu_bar.hpp"

#include <map>
#include <string>

#include "menu_bar/menu_model.hpp"
#include "shell/gtk/shell.hpp"

namespace pennova::menu_bar {

namespace {

using shell::gtk::Shell;

// The actions behind the custom items, by id.
class ActionMarks final : public MenuMarks {
 public:
  // Stores a bare pointer without taking a reference. It stays valid for as long as the
  // application's action map keeps the action.
  void add(std::string_view id, GSimpleAction* action) { actions_[std::string(id)] = action; }
  // An id without an action is ignored.
  void set_enabled(std::string_view id, bool enabled) override {
    if (auto* a = find(id)) g_simple_action_set_enabled(a, enabled);
  }
  // Sets the state directly instead of activating the action, so no event goes back to the page.
  // The new variant is floating and the action takes it over. The action must have been created
  // with a boolean state.
  void set_checked(std::string_view id, bool checked) override {
    if (auto* a = find(id)) g_simple_action_set_state(a, g_variant_new_boolean(checked));
  }

 private:
  GSimpleAction* find(std::string_view id) const {
    const auto it = actions_.find(std::string(id));
    return it == actions_.end() ? nullptr : it->second;
  }
  std::map<std::string, GSimpleAction*> actions_;  // owned by the application's action map
};

// State shared by the signal handlers. They use `shell` without a null test, which holds because
// install_menu_bar sets it before it connects the first handler.
struct MenuBar {
  Shell* shell = nullptr;
  ActionMarks marks;
};

// Created on first use and kept until the program ends, so the pointer to `marks` given to
// set_installed_marks does not dangle while the program runs.
MenuBar& menu_bar() {
  static MenuBar bar;
  return bar;
}

// The label of the application window that is active now, if any.
const Shell::Window* active_window() {
  // GTK reports a bare GtkWindow, while callers need the shell's label and web view, so the window
  // is matched by pointer. The result is null when no window is active or the active one does not
  // belong to the shell.
  Shell& shell = *menu_bar().shell;
  GtkWindow* active = gtk_application_get_active_window(shell.application());
  if (!active) return nullptr;
  for (const auto& label : shell.window_labels()) {
    if (Shell::Window* w = shell.window(label); w && w->window == active) return w;
  }
  return nullptr;
}

// A custom item was chosen: the window that was active runs the action.
// Check items keep their mark; only the state command changes it.
void on_custom_activate(GSimpleAction* action, GVariant*, gpointer) {
  // The action name is the item's id without the "app." prefix that the menu uses. Having a
  // handler on "activate" also matters for check items: GSimpleAction flips a boolean state by
  // itself when none is connected.
  const char* id = g_action_get_name(G_ACTION(action));
  Shell& shell = *menu_bar().shell;
  const shell::json payload{{"id", id}};
  if (const Shell::Window* w = active_window()) {
    shell.event_service()->emit_to(w->label, kActionEvent, payload);
  } else {
    // With no active shell window the choice is broadcast instead of being dropped.
    shell.emit_all(std::string(kActionEvent), payload);
  }
}

void show_about(Shell& shell) {
  const AppContext& ctx = shell.context();
  const std::string name = ctx.config.product_name.empty() ? ctx.package.name : ctx.config.product_name;
  const std::string version = ctx.package.version_text();
  GtkWidget* dialog = gtk_about_dialog_new();
  gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(dialog), name.c_str());
  gtk_about_dialog_set_version(GTK_ABOUT_DIALOG(dialog), version.c_str());
  gtk_about_dialog_set_logo_icon_name(GTK_ABOUT_DIALOG(dialog), nullptr);
  if (GtkWindow* parent = gtk_application_get_active_window(shell.application())) {
    gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
    // Modal only with a parent, so that the dialog blocks the window it stands over.
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  }
  // Closing destroys the dialog instead of hiding it. Each call builds a new one, so hidden copies
  // would pile up.
  gtk_window_set_hide_on_close(GTK_WINDOW(dialog), FALSE);
  gtk_window_present(GTK_WINDOW(dialog));
}

void run_standard(StandardItem item) {
  Shell& shell = *menu_bar().shell;
  // About and Quit come before the window lookup because they must work when no window is active.
  // The other items do nothing in that case.
  if (item == StandardItem::About) return show_about(shell);
  // Quitting takes the shell's one way out: the windows write what they hold first.
  if (item == StandardItem::Quit) return shell.request_quit();
  const Shell::Window* w = active_window();
  if (!w) return;
  GtkWindow* win = w->window;
  switch (item) {
    case StandardItem::Undo:
      return webkit_web_view_execute_editing_command(w->view, WEBKIT_EDITING_COMMAND_UNDO);
    case StandardItem::Redo:
      return webkit_web_view_execute_editing_command(w->view, WEBKIT_EDITING_COMMAND_REDO);
    case StandardItem::Cut:
      return webkit_web_view_execute_editing_command(w->view, WEBKIT_EDITING_COMMAND_CUT);
    case StandardItem::Copy:
      return webkit_web_view_execute_editing_command(w->view, WEBKIT_EDITING_COMMAND_COPY);
    case StandardItem::Paste:
      return webkit_web_view_execute_editing_command(w->view, WEBKIT_EDITING_COMMAND_PASTE);
    case StandardItem::SelectAll:
      return webkit_web_view_execute_editing_command(w->view, WEBKIT_EDITING_COMMAND_SELECT_ALL);
    case StandardItem::Fullscreen:
      return gtk_window_is_fullscreen(win) ? gtk_window_unfullscreen(win) : gtk_window_fullscreen(win);
    case StandardItem::Minimize:
      return gtk_window_minimize(win);
    case StandardItem::Maximize:
      return gtk_window_is_maximized(win) ? gtk_window_unmaximize(win) : gtk_window_maximize(win);
    case StandardItem::CloseWindow:
      // Asks for a close as the title bar button does, so a close-request handler can still step
      // in.
      return gtk_window_close(win);
    // Handled above; listed so that the switch names each item and the compiler can point out a
    // new one.
    case StandardItem::About:
    case StandardItem::Quit:
      return;
  }
}

// The item number travels inside the pointer itself, so there is no allocation to free.
void on_standard_activate(GSimpleAction*, GVariant*, gpointer item) {
  run_standard(static_cast<StandardItem>(GPOINTER_TO_INT(item)));
}

// Takes over the caller's reference. After the call the action lives through the map, which is
// what the pointers in ActionMarks rely on.
void add_action(GtkApplication* app, GSimpleAction* action, GCallback handler, gpointer data) {
  g_signal_connect(action, "activate", handler, data);
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
  g_object_unref(action);  // the map holds it
}

// Returns a menu the caller must unref. GTK draws lines between sections, so each separator ends
// one section and starts another: About, a separator, three items, a separator and Quit become
// sections of one, three and one. Appending takes its own reference, hence the unref after each
// append.
GMenu* build_menu(std::string_view app_name) {
  GMenu* bar = g_menu_new();
  for (const Menu& menu : menu_layout(app_name)) {
    GMenu* submenu = g_menu_new();
    GMenu* section = g_menu_new();
    // Skips an empty section, so neighbouring or trailing separators add nothing. Afterwards
    // `section` points to a released menu and must be replaced before further use.
    auto close_section = [&] {
      if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0)
        g_menu_append_section(submenu, nullptr, G_MENU_MODEL(section));
      g_object_unref(section);
    };
    for (const MenuEntry& entry : menu.entries) {
      if (entry.type == MenuEntry::Type::Separator) {
        close_section();
        section = g_menu_new();
        continue;
      }
      std::string title, action, shown_accel;
      if (entry.type == MenuEntry::Type::Custom) {
        const CustomItem* item = find_custom_item(entry.custom_id);
        title = std::string(item->title);
        // "app." is GTK's prefix for application actions and comes on top of the id:
        // "app.show-settings" becomes "app.app.show-settings".
        action = "app." + std::string(item->id);
        // A shortcut the window handles itself is not known to the
        // application, so the item names it.
        if (item->after_typing && !item->accelerator.empty()) shown_accel = gtk_accelerator(item->accelerator);
      } else {
        const StandardEntry& s = standard_entry(entry.standard);
        title = std::string(s.title);
        action = "app." + std::string(s.name);
        if (!s.accelerator.empty()) shown_accel = gtk_accelerator(s.accelerator);
      }
      GMenuItem* menu_item = g_menu_item_new(title.c_str(), action.c_str());
      // Only displays the shortcut. The key itself is bound in add_after_typing_shortcuts.
      if (!shown_accel.empty()) g_menu_item_set_attribute(menu_item, "accel", "s", shown_accel.c_str());
      g_menu_append_item(section, menu_item);
      g_object_unref(menu_item);
    }
    close_section();
    g_menu_append_submenu(bar, menu.title.c_str(), G_MENU_MODEL(submenu));
    g_object_unref(submenu);
  }
  return bar;
}

// The shortcuts that wait for the keys typed before them. The application's
// own shortcuts act while a key is on its way down to the web view, before
// the view has handed the page the keys it still holds; these act on the way
// back up, once the page has seen the key and left it alone.
void add_after_typing_shortcuts(GtkWindow* window) {
  // The mark left on the window keeps it from getting a second controller if it is added to the
  // application again.
  if (g_object_get_data(G_OBJECT(window), "pennova-after-typing-shortcuts")) return;
  GtkEventController* controller = gtk_shortcut_controller_new();
  gtk_event_controller_set_propagation_phase(controller, GTK_PHASE_BUBBLE);
  auto add = [controller](std::string_view accelerator, std::string_view action) {
    const std::string accel = gtk_accelerator(accelerator);
    const std::string detailed = "app." + std::string(action);
    // The controller takes over the shortcut, which in turn owns its trigger and action, so
    // nothing is released here. Naming the action sends the key through the same GAction as the
    // menu item.
    gtk_shortcut_controller_add_shortcut(
        GTK_SHORTCUT_CONTROLLER(controller),
        gtk_shortcut_new(gtk_shortcut_trigger_parse_string(accel.c_str()), gtk_named_action_new(detailed.c_str())));
  };
  for (const CustomItem& item : custom_items()) {
    if (item.after_typing && !item.accelerator.empty()) add(item.accelerator, item.id);
  }
  // Quit too: the letters typed just before it reach the page, which then
  // writes them before the program ends.
  const StandardEntry& quit = standard_entry(StandardItem::Quit);
  add(quit.accelerator, quit.name);
  // The window now owns the controller; the data entry below is just a mark and holds no
  // reference.
  gtk_widget_add_controller(GTK_WIDGET(window), controller);
  g_object_set_data(G_OBJECT(window), "pennova-after-typing-shortcuts", controller);
}

void on_window_added(GtkApplication*, GtkWindow* window, gpointer) { add_after_typing_shortcuts(window); }

}  // namespace

// Runs once; later calls return at the first test. The order matters: the shell pointer is set
// before actions exist, the actions before the menu that names them, and the marks are handed out
// when complete.
void install_menu_bar(Shell& shell) {
  MenuBar& bar = menu_bar();
  if (bar.shell) return;
  bar.shell = &shell;
  GtkApplication* app = shell.application();

  for (const CustomItem& item : custom_items()) {
    const std::string id(item.id);
    // A boolean state is what makes GTK draw a check mark. Check items start unchecked until a
    // state update arrives.
    GSimpleAction* action = item.kind == ItemKind::Check
                                ? g_simple_action_new_stateful(id.c_str(), nullptr, g_variant_new_boolean(FALSE))
                                : g_simple_action_new(id.c_str(), nullptr);
    g_simple_action_set_enabled(action, item.initially_enabled);
    // Recorded before add_action gives up the local reference; the map then keeps the pointer
    // valid.
    bar.marks.add(item.id, action);
    add_action(app, action, G_CALLBACK(on_custom_activate), nullptr);
    // Shortcuts marked after_typing are left out, or the application would act on them before the
    // page has received the earlier keys.
    if (!item.accelerator.empty() && !item.after_typing) {
      const std::string accel = gtk_accelerator(item.accelerator);
      const std::string detailed = "app." + id;
      const char* accels[] = {accel.c_str(), nullptr};
      gtk_application_set_accels_for_action(app, detailed.c_str(), accels);
    }
  }
  // The Edit items carry no shortcuts of their own: the web view keeps
  // Ctrl+Z, Ctrl+C, Ctrl+V and the rest.
  static constexpr StandardItem kStandardItems[] = {
      StandardItem::About,      StandardItem::Quit,     StandardItem::Undo,     StandardItem::Redo,
      StandardItem::Cut,        StandardItem::Copy,     StandardItem::Paste,    StandardItem::SelectAll,
      StandardItem::Fullscreen, StandardItem::Minimize, StandardItem::Maximize, StandardItem::CloseWindow};
  // These actions are not entered in `marks`, so state updates from the page cannot disable them.
  for (StandardItem item : kStandardItems) {
    const std::string name(standard_entry(item).name);
    add_action(app, g_simple_action_new(name.c_str(), nullptr), G_CALLBACK(on_standard_activate),
               GINT_TO_POINTER(static_cast<int>(item)));
  }

  const AppContext& ctx = shell.context();
  GMenu* menu = build_menu(ctx.config.product_name.empty() ? ctx.package.name : ctx.config.product_name);
  gtk_application_set_menubar(app, G_MENU_MODEL(menu));
  g_object_unref(menu);
  for (const auto& label : shell.window_labels()) {
    // Only a GtkApplicationWindow can show the application's menu bar, hence the type test before
    // the cast.
    if (Shell::Window* w = shell.window(label); w && GTK_IS_APPLICATION_WINDOW(w->window)) {
      gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(w->window), TRUE);
    }
  }
  // Covers the windows that already exist; the signal below covers later ones. GTK owns the list,
  // so it is not freed.
  for (GList* l = gtk_application_get_windows(app); l; l = l->next) add_after_typing_shortcuts(GTK_WINDOW(l->data));
  g_signal_connect(app, "window-added", G_CALLBACK(on_window_added), nullptr);
  set_installed_marks(&bar.marks);
}

}  // namespace pennova::menu_bar
