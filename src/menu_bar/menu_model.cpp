#include "menu_bar/menu_model.hpp"

#include <array>
#include <cctype>

#include "shell/core/typed_args.hpp"

namespace pennova::menu_bar {

namespace {

using K = ItemKind;

constexpr std::array<CustomItem, 20> kItems{{
    {"app.show-settings", "Settings...", K::Plain, "CmdOrCtrl+,", true},
    {"app.export-all-notes", "Export All Notes...", K::Plain, "", false},
    {"app.check-for-updates", "Check for Updates...", K::Plain, "", false},
    {"note.create", "New Note", K::Plain, "CmdOrCtrl+N", true, true},
    {"note.close-active", "Close Active Note", K::Plain, "CmdOrCtrl+W", false, true},
    {"note.find", "Find...", K::Plain, "CmdOrCtrl+F", false},
    {"note.replace", "Replace...", K::Plain, "CmdOrCtrl+Shift+F", false},
    {"note.open-in-current-window-tabs", "Open in New Tab", K::Plain, "CmdOrCtrl+Enter", false},
    {"note.open-in-focused-window", "Open in Focused Window", K::Plain, "CmdOrCtrl+Shift+Enter", false},
    {"note.auto-format", "Auto Format Note", K::Plain, "Alt+Shift+F", false},
    {"note.toggle-pinned", "Toggle Pin", K::Check, "", false},
    {"note.toggle-hidden", "Toggle Hidden", K::Check, "", false},
    {"note.toggle-locked", "Toggle Locked", K::Check, "", false},
    {"note.toggle-archived", "Toggle Archived", K::Check, "", false},
    {"view.toggle-left-sidebar", "Toggle Left Sidebar", K::Check, "CmdOrCtrl+Alt+S", false},
    {"view.toggle-right-sidebar", "Toggle Right Sidebar", K::Check, "CmdOrCtrl+Alt+I", false},
    {"view.toggle-show-hidden-notes", "Show Hidden Notes", K::Check, "", true},
    {"security.toggle-vault-lock", "Vault Unlocked", K::Check, "CmdOrCtrl+Shift+L", true},
    {"security.unlock-vault-with-device-auth", "Unlock with Device", K::Plain, "", false},
    {"window.toggle-always-on-top", "Always on Top", K::Check, "", false},
}};

using S = StandardItem;

constexpr std::array<StandardEntry, 12> kStandard{{
    {S::About, "about", "About"},
    {S::Quit, "quit", "Quit", "CmdOrCtrl+Q"},
    {S::Undo, "edit-undo", "Undo"},
    {S::Redo, "edit-redo", "Redo"},
    {S::Cut, "edit-cut", "Cut"},
    {S::Copy, "edit-copy", "Copy"},
    {S::Paste, "edit-paste", "Paste"},
    {S::SelectAll, "edit-select-all", "Select All"},
    {S::Fullscreen, "fullscreen", "Fullscreen"},
    {S::Minimize, "minimize", "Minimize"},
    {S::Maximize, "maximize", "Maximize"},
    {S::CloseWindow, "close-window", "Close Window"},
}};

MenuEntry custom(std::string_view id) { return {MenuEntry::Type::Custom, id}; }
MenuEntry standard(StandardItem item) { return {MenuEntry::Type::Standard, {}, item}; }
MenuEntry separator() { return {MenuEntry::Type::Separator, {}}; }

}  // namespace

std::span<const CustomItem> custom_items() { return kItems; }

const CustomItem* find_custom_item(std::string_view id) {
  for (const auto& item : kItems) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

const StandardEntry& standard_entry(StandardItem item) {
  for (const auto& e : kStandard) {
    if (e.item == item) return e;
  }
  return kStandard[0];
}

std::vector<Menu> menu_layout(std::string_view app_name) {
  // The desktop has no use for Services, Hide, Hide Others and Show All.
  return {
      {std::string(app_name),
       {standard(S::About), separator(), custom("app.show-settings"), custom("app.export-all-notes"),
        custom("app.check-for-updates"), separator(), standard(S::Quit)}},
      {"Note",
       {custom("note.create"), custom("note.close-active"), separator(), custom("note.find"), custom("note.replace"),
        separator(), custom("note.open-in-current-window-tabs"), custom("note.open-in-focused-window"), separator(),
        custom("note.auto-format"), separator(), custom("note.toggle-pinned"), custom("note.toggle-hidden"),
        custom("note.toggle-locked"), custom("note.toggle-archived")}},
      {"Edit",
       {standard(S::Undo), standard(S::Redo), separator(), standard(S::Cut), standard(S::Copy), standard(S::Paste),
        standard(S::SelectAll)}},
      {"View",
       {custom("view.toggle-left-sidebar"), custom("view.toggle-right-sidebar"), separator(),
        custom("view.toggle-show-hidden-notes"), separator(), standard(S::Fullscreen)}},
      {"Security", {custom("security.toggle-vault-lock"), custom("security.unlock-vault-with-device-auth")}},
      {"Window",
       {custom("window.toggle-always-on-top"), separator(), standard(S::Minimize), standard(S::Maximize), separator(),
        standard(S::CloseWindow)}},
  };
}

std::string gtk_accelerator(std::string_view accelerator) {
  std::string out;
  std::string key;
  std::size_t start = 0;
  while (start <= accelerator.size()) {
    auto plus = accelerator.find('+', start);
    // A trailing "+" names the plus key itself.
    if (plus == start && plus + 1 == accelerator.size()) plus = std::string_view::npos;
    const std::string_view part =
        accelerator.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    if (plus == std::string_view::npos) {
      key = std::string(part);
      break;
    }
    if (part == "CmdOrCtrl" || part == "CommandOrControl" || part == "Ctrl" || part == "Control" || part == "Cmd" ||
        part == "Command") {
      out += "<Control>";
    } else if (part == "Shift") {
      out += "<Shift>";
    } else if (part == "Alt" || part == "Option") {
      out += "<Alt>";
    } else if (part == "Super") {
      out += "<Super>";
    }
    start = plus + 1;
  }
  if (key == ",") {
    key = "comma";
  } else if (key == "Enter") {
    key = "Return";
  } else if (key == "+") {
    key = "plus";
  } else if (key.size() == 1) {
    key[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
  }
  return out + key;
}

void from_json(const json& j, ActionState& a) {
  shell::ArgFields f(j, ActionState::positional_fields);
  f.required("id", a.id);
  f.required("enabled", a.enabled);
  f.required("checked", a.checked);
}

namespace {

// The command's `payload`: {actions} or [actions].
struct StatePayload {
  static constexpr std::size_t positional_fields = 1;
  std::vector<ActionState> actions;
};
void from_json(const json& j, StatePayload& p) {
  shell::ArgFields f(j, StatePayload::positional_fields);
  f.required("actions", p.actions);
}

}  // namespace

Result<std::vector<ActionState>> read_state_payload(const json& args) {
  auto payload = shell::read_arg<StatePayload>("sync_menu_state", args, "payload");
  if (!payload) return std::move(payload).take_error();
  return std::move(payload->actions);
}

void apply_states(const std::vector<ActionState>& states, MenuMarks& marks) {
  for (const auto& state : states) {
    const CustomItem* item = find_custom_item(state.id);
    if (!item) continue;
    marks.set_enabled(item->id, state.enabled);
    if (item->kind == ItemKind::Check) marks.set_checked(item->id, state.checked);
  }
}

}  // namespace pennova::menu_bar

namespace pennova::menu_bar {

namespace {
MenuMarks* g_installed_marks = nullptr;  // main thread only
}  // namespace

void set_installed_marks(MenuMarks* marks) { g_installed_marks = marks; }
MenuMarks* installed_marks() { return g_installed_marks; }

}  // namespace pennova::menu_bar
