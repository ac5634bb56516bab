/*
 * Holds the menu's content apart from any toolkit: the custom items, the standard items and the
 * layout that arranges both. Custom items are read from embedded JSON on first use and kept for
 * the life of the program, so views and pointers into them can be passed around freely. The layout
 * refers to items by id or enum value, and the menu builder looks up their titles and shortcuts
 * here. State updates take the opposite path: a payload is parsed into a list, which is then
 * applied to a MenuMarks object.
 */
#include "menu_bar/menu_model.hpp"

#include <array>
#include <cctype>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/core/embedded_text.hpp"
#include "shell/core/typed_args.hpp"

namespace pennova::menu_bar {

namespace {

// The named actions come from the same table the page reads
// (config/menu-actions.json), compiled into the program.
struct ActionTable {
  std::vector<std::string> text;  // owns what the items' views point at
  std::vector<CustomItem> items;
};

// Throws if a key is absent, a value has the wrong type or a kind is unknown, so a faulty table is
// not used in part.
ActionTable read_action_table() {
  const auto doc = nlohmann::json::parse(shell::embedded_text::menu_actions_json());
  const auto& actions = doc.at("actions");
  ActionTable table;
  // Room for three strings per action: id, title and accelerator. Ten actions reserve thirty. The
  // vector must not grow past this, because moving a short string moves its characters too and
  // would leave earlier views dangling. A fourth kept string per action needs a larger factor.
  table.text.reserve(actions.size() * 3);
  table.items.reserve(actions.size());
  const auto keep = [&table](const nlohmann::json& value) -> std::string_view {
    return table.text.emplace_back(value.get<std::string>());
  };
  for (const auto& action : actions) {
    const auto kind = action.at("kind").get<std::string>();
    if (kind != "plain" && kind != "check")
      throw std::runtime_error("menu action kind must be plain or check: " + kind);
    table.items.push_back({keep(action.at("id")), keep(action.at("title")),
                           kind == "check" ? ItemKind::Check : ItemKind::Plain, keep(action.at("accelerator")),
                           action.at("initiallyEnabled").get<bool>(), action.at("afterTyping").get<bool>()});
  }
  // Returning the table leaves the string objects where they are, as moving a vector hands over
  // its storage, so the views stay valid.
  return table;
}

// Read once, at the first call. If reading throws, the static stays unset and the next call tries
// again.
const std::vector<CustomItem>& items() {
  static const ActionTable table = read_action_table();
  return table.items;
}

using S = StandardItem;

// Rows without a fourth value have an empty accelerator, so no shortcut is shown for them. The
// second value becomes the action name: "quit" is reached as "app.quit".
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

std::span<const CustomItem> custom_items() { return items(); }

// Returns a pointer into the static table, which does not change after loading, or null for an
// unknown id.
const CustomItem* find_custom_item(std::string_view id) {
  for (const auto& item : items()) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

const StandardEntry& standard_entry(StandardItem item) {
  for (const auto& e : kStandard) {
    if (e.item == item) return e;
  }
  // An item without a row would get the About entry, so a new StandardItem needs a row above.
  return kStandard[0];
}

// Each custom id must also be in the action table, because the menu builder uses the item it finds
// without a null test. Separators mark section borders.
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

// Rewrites a shortcut in GTK's notation: parts before the last become bracketed modifiers, the
// last is the key. "CmdOrCtrl+Shift+N" gives "<Control><Shift>n". In "CmdOrCtrl++" the second plus
// is the final character and starts its own part, so the result is "<Control>plus". An empty
// string stays empty.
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
    // Cmd counts as Control here. A modifier that matches none of these branches adds nothing to
    // the result.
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
  // GTK expects key names for punctuation and Enter. Single letters are lowered, since Shift has
  // its own tag; longer names such as "F5" pass unchanged.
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

// All three fields are required, even for plain items, whose `checked` value apply_states ignores.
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

// Gives either the whole list or the error, and changes no menu item itself.
Result<std::vector<ActionState>> read_state_payload(const json& args) {
  auto payload = shell::read_arg<StatePayload>("sync_menu_state", args, "payload");
  if (!payload) return std::move(payload).take_error();
  return std::move(payload->actions);
}

// Ids the table does not have are skipped without stopping the rest. If an id occurs twice, the
// later entry wins. Checked is passed on for check items alone, because plain actions are created
// without a state.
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
// Borrowed, not owned: whoever installs the marks must keep them alive.
MenuMarks* g_installed_marks = nullptr;  // main thread only
}  // namespace

void set_installed_marks(MenuMarks* marks) { g_installed_marks = marks; }
// Null until a menu bar has been installed, so callers must test it.
MenuMarks* installed_marks() { return g_installed_marks; }

}  // namespace pennova::menu_bar
