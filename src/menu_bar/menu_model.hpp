// The application's menu bar as data: the custom items (one per app action)
// with their titles, kinds, shortcuts and first enabled marks, the menus that
// hold them, and the reading of the marks a window pushes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "shell/core/service.hpp"

namespace pennova::menu_bar {

using shell::json;

inline constexpr std::string_view kActionEvent = "menu-bar:action";

enum class ItemKind { Plain, Check };

struct CustomItem {
  std::string_view id;
  std::string_view title;
  ItemKind kind;
  std::string_view accelerator;  // the shell's notation ("CmdOrCtrl+Shift+F"); empty: none
  bool initially_enabled;
  // The shortcut takes its turn behind the keys typed before it: the page
  // sees those keys first, so Ctrl+W never closes a note before its last
  // letters arrive. Other shortcuts act as soon as they are pressed.
  bool after_typing = false;
};

std::span<const CustomItem> custom_items();
const CustomItem* find_custom_item(std::string_view id);

// Items the desktop itself provides (About, the Edit commands, window
// commands, Quit), performed by the host without telling the pages.
enum class StandardItem {
  About,
  Quit,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  Fullscreen,
  Minimize,
  Maximize,
  CloseWindow
};
struct StandardEntry {
  StandardItem item;
  std::string_view name;              // the action's name
  std::string_view title;             // the desktop's usual title
  std::string_view accelerator = {};  // the shell's notation; acts once the keys before it reached the page
};

// One entry of a menu: a custom item by id, a standard item, or a separator.
struct MenuEntry {
  enum class Type { Custom, Standard, Separator } type;
  std::string_view custom_id;
  StandardItem standard = StandardItem::About;
};

struct Menu {
  std::string title;  // the first menu carries the application's name
  std::vector<MenuEntry> entries;
};

// The menus in order, the first titled `app_name`.
std::vector<Menu> menu_layout(std::string_view app_name);
const StandardEntry& standard_entry(StandardItem item);

// "CmdOrCtrl+Shift+F" -> "<Control><Shift>f"; Command is Control here.
std::string gtk_accelerator(std::string_view accelerator);

struct ActionState {
  static constexpr std::size_t positional_fields = 3;  // [id, enabled, checked]
  std::string id;
  bool enabled = false;
  bool checked = false;
};

// Reads the command's `payload` ({actions: [...]}, each element an object by
// field name or an array of [id, enabled, checked]); a bad payload fails with
// the bridge's argument text.
Result<std::vector<ActionState>> read_state_payload(const json& args);

// Where the marks go: the installed menu.
class MenuMarks {
 public:
  virtual ~MenuMarks() = default;
  virtual void set_enabled(std::string_view id, bool enabled) = 0;
  virtual void set_checked(std::string_view id, bool checked) = 0;
};

// Applies the states in order: a plain item takes `enabled`, a check item
// `enabled` and then `checked`; ids that are no custom item change nothing.
void apply_states(const std::vector<ActionState>& states, MenuMarks& marks);

}  // namespace pennova::menu_bar

namespace pennova::menu_bar {

// The installed menu's marks (none before the menu bar is installed); set by
// the platform layer on the main thread, read by the state command there.
void set_installed_marks(MenuMarks* marks);
MenuMarks* installed_marks();

}  // namespace pennova::menu_bar
