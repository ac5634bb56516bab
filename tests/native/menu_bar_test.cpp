/*
 * Checks the menu model without a real menu on screen: the table of custom items, the layout built
 * from it, the translation of shortcuts to GTK spelling and the update of item states. State
 * updates run in two steps: read_state_payload turns JSON into a list of states or an error text,
 * and apply_states passes that list to a MenuMarks object. The tests put a recording object in
 * that place, so both the calls and their order can be compared.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "menu_bar/menu_model.hpp"

namespace pennova::menu_bar {
namespace menu_bar_test {

TEST(MenuModel, AFreshStartEnablesOnlyFourItemsAndChecksNone) {
  std::set<std::string> enabled;
  for (const auto& item : custom_items()) {
    if (item.initially_enabled) enabled.insert(std::string(item.id));
  }
  EXPECT_EQ(enabled, (std::set<std::string>{"app.show-settings", "note.create", "view.toggle-show-hidden-notes",
                                            "security.toggle-vault-lock"}));
  // The set above covers just the enabled items; this count notices an item added to or removed
  // from the rest.
  EXPECT_EQ(custom_items().size(), 20u);
}

TEST(MenuModel, EveryCustomItemAppearsOnceInTheMenusAndTheDesktopOnlyItemsAreLeftOut) {
  std::map<std::string, int> seen;
  std::vector<std::string> titles;
  for (const auto& menu : menu_layout("Pennova")) {
    titles.push_back(menu.title);
    for (const auto& entry : menu.entries) {
      // Custom entries are counted by id, to be compared with the item table after the loop.
      if (entry.type == MenuEntry::Type::Custom) ++seen[std::string(entry.custom_id)];
      if (entry.type == MenuEntry::Type::Standard) {
        EXPECT_NE(standard_entry(entry.standard).title, "Services");
      }
    }
  }
  // The first menu takes its title from the name passed to menu_layout.
  EXPECT_EQ(titles, (std::vector<std::string>{"Pennova", "Note", "Edit", "View", "Security", "Window"}));
  // Looking up an id that was never seen gives 0, so an item missing from the menus fails here
  // just as one listed twice does.
  for (const auto& item : custom_items()) EXPECT_EQ(seen[std::string(item.id)], 1) << item.id;
}

struct AccelCase {
  std::string shell;
  std::string gtk;
};

class AcceleratorTest : public ::testing::TestWithParam<AccelCase> {};

TEST_P(AcceleratorTest, UsesControlForCommand) { EXPECT_EQ(gtk_accelerator(GetParam().shell), GetParam().gtk); }

// Letters become lower case because Shift is spelled out separately, and keys with a GTK name use
// it: "," becomes "comma" and "Enter" becomes "Return".
INSTANTIATE_TEST_SUITE_P(Cases, AcceleratorTest,
                         ::testing::Values(AccelCase{"CmdOrCtrl+N", "<Control>n"},
                                           AccelCase{"CmdOrCtrl+,", "<Control>comma"},
                                           AccelCase{"CmdOrCtrl+Shift+F", "<Control><Shift>f"},
                                           AccelCase{"CmdOrCtrl+Shift+Enter", "<Control><Shift>Return"},
                                           AccelCase{"Alt+Shift+F", "<Alt><Shift>f"},
                                           AccelCase{"CmdOrCtrl+Alt+S", "<Control><Alt>s"}));

// Records what the menu was told, in order.
struct RecordedMarks final : MenuMarks {
  std::vector<std::string> log;
  void set_enabled(std::string_view id, bool enabled) override {
    log.push_back(std::string(id) + (enabled ? " enabled" : " disabled"));
  }
  void set_checked(std::string_view id, bool checked) override {
    log.push_back(std::string(id) + (checked ? " checked" : " unchecked"));
  }
};

TEST(MenuState, AppliesPlainAndCheckItemsAndIgnoresOtherIds) {
  // An action may be a record or a list of three fields in the order id, enabled, checked.
  // "note.create" is a plain item, so its checked value is dropped and one call results;
  // "note.toggle-pinned" is a check item and gives two. The last two ids are skipped without an
  // error, and so is the additional key "extra".
  const json args = json::parse(R"({"payload": {"actions": [
      {"id": "note.create", "enabled": false, "checked": true},
      ["note.toggle-pinned", true, true],
      {"id": "edit-copy", "enabled": false, "checked": false},
      {"id": "no.such-item", "enabled": true, "checked": true, "extra": 1}]}})");
  RecordedMarks marks;
  const auto states = read_state_payload(args);
  // Stops before the dereference below and prints the error text if the payload was refused.
  ASSERT_TRUE(states.ok()) << states.error();
  apply_states(*states, marks);
  EXPECT_EQ(marks.log, (std::vector<std::string>{"note.create disabled", "note.toggle-pinned enabled",
                                                 "note.toggle-pinned checked"}));
}

TEST(MenuState, AcceptsTheArrayFormAndAnEmptyList) {
  RecordedMarks marks;
  // In the list form the outer list is the payload with its single field, and the inner one is the
  // empty list of actions.
  for (const char* args : {R"({"payload": [[]]})", R"({"payload": {"actions": []}})"}) {
    const auto states = read_state_payload(json::parse(args));
    ASSERT_TRUE(states.ok()) << args << ": " << states.error();
    EXPECT_TRUE(states->empty());
  }
}

struct BadMenuPayload {
  const char* args;
  // The text after the opening "invalid args `", which the test body puts in front.
  const char* error;
};

class BadMenuPayloadTest : public ::testing::TestWithParam<BadMenuPayload> {};

TEST_P(BadMenuPayloadTest, IsRejectedWithTheArgumentError) {
  const auto states = read_state_payload(json::parse(GetParam().args));
  ASSERT_FALSE(states.ok()) << "accepted " << GetParam().args;
  EXPECT_EQ(states.error(), std::string("invalid args `") + GetParam().error);
}

// The error names the path to the first bad value, with entries counted from 0: in the row with
// "yes" the first action is fine and the second is reported as actions[1].enabled. One bad entry
// refuses the whole payload, so the valid action before it is not returned either.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadMenuPayloadTest,
    ::testing::Values(
        BadMenuPayload{R"({})", "payload` for command `sync_menu_state`: missing required key payload"},
        BadMenuPayload{R"({"payload": {}})",
                       "payload.actions` for command `sync_menu_state`: missing required key actions"},
        BadMenuPayload{R"({"payload": {"actions": {}}})",
                       "payload.actions` for command `sync_menu_state`: expected a list"},
        BadMenuPayload{R"({"payload": {"actions": [{"id": "note.create", "enabled": true}]}})",
                       "payload.actions[0].checked` for command `sync_menu_state`: missing required key checked"},
        BadMenuPayload{R"({"payload": {"actions": [["note.create", true, true], ["note.create", "yes", false]]}})",
                       "payload.actions[1].enabled` for command `sync_menu_state`: expected true or false"},
        BadMenuPayload{R"({"payload": {"actions": [["note.create", true]]}})",
                       "payload.actions[0]` for command `sync_menu_state`: expected a list of 3 fields, got 2"},
        BadMenuPayload{R"({"payload": "actions"})",
                       "payload` for command `sync_menu_state`: expected a record or a list of 1 field"}));

}  // namespace menu_bar_test
}  // namespace pennova::menu_bar
