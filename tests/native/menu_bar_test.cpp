#include <gtest/gtest.h>

#include <map>
#include <set>

#include "menu_bar/menu_model.hpp"
#include "shell/core/command_args.hpp"

namespace pennova::menu_bar {
namespace {

TEST(MenuModel, AFreshStartEnablesOnlyFourItemsAndChecksNone) {
  std::set<std::string> enabled;
  for (const auto& item : custom_items()) {
    if (item.initially_enabled) enabled.insert(std::string(item.id));
  }
  EXPECT_EQ(enabled, (std::set<std::string>{"app.show-settings", "note.create", "view.toggle-show-hidden-notes",
                                            "security.toggle-vault-lock"}));
  EXPECT_EQ(custom_items().size(), 20u);
}

TEST(MenuModel, EveryCustomItemAppearsOnceInTheMenusAndTheDesktopOnlyItemsAreLeftOut) {
  std::map<std::string, int> seen;
  std::vector<std::string> titles;
  for (const auto& menu : menu_layout("Pennova")) {
    titles.push_back(menu.title);
    for (const auto& entry : menu.entries) {
      if (entry.type == MenuEntry::Type::Custom) ++seen[std::string(entry.custom_id)];
      if (entry.type == MenuEntry::Type::Standard) {
        EXPECT_NE(standard_entry(entry.standard).title, "Services");
      }
    }
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Pennova", "Note", "Edit", "View", "Security", "Window"}));
  for (const auto& item : custom_items()) EXPECT_EQ(seen[std::string(item.id)], 1) << item.id;
}

struct AccelCase {
  std::string shell;
  std::string gtk;
};

class AcceleratorTest : public ::testing::TestWithParam<AccelCase> {};

TEST_P(AcceleratorTest, UsesControlForCommand) { EXPECT_EQ(gtk_accelerator(GetParam().shell), GetParam().gtk); }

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
  const json args = json::parse(R"({"payload": {"actions": [
      {"id": "note.create", "enabled": false, "checked": true},
      ["note.toggle-pinned", true, true],
      {"id": "edit-copy", "enabled": false, "checked": false},
      {"id": "no.such-item", "enabled": true, "checked": true, "extra": 1}]}})");
  RecordedMarks marks;
  apply_states(read_state_payload(args), marks);
  EXPECT_EQ(marks.log, (std::vector<std::string>{"note.create disabled", "note.toggle-pinned enabled",
                                                 "note.toggle-pinned checked"}));
}

TEST(MenuState, AcceptsTheArrayFormAndAnEmptyList) {
  RecordedMarks marks;
  apply_states(read_state_payload(json::parse(R"({"payload": [[]]})")), marks);
  apply_states(read_state_payload(json::parse(R"({"payload": {"actions": []}})")), marks);
  EXPECT_TRUE(marks.log.empty());
}

class BadMenuPayloadTest : public ::testing::TestWithParam<std::string> {};

TEST_P(BadMenuPayloadTest, IsRejectedWithTheArgumentError) {
  const json args = json::parse(GetParam());
  try {
    read_state_payload(args);
    FAIL() << "accepted " << GetParam();
  } catch (const shell::ArgumentError& e) {
    EXPECT_NE(std::string(e.what()).find("sync_mac_os_menu_state"), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BadMenuPayloadTest,
                         ::testing::Values(R"({})", R"({"payload": {}})", R"({"payload": {"actions": {}}})",
                                           R"({"payload": {"actions": [{"id": "note.create", "enabled": true}]}})",
                                           R"({"payload": {"actions": [["note.create", "yes", false]]}})",
                                           R"({"payload": {"actions": [["note.create", true]]}})"));

}  // namespace
}  // namespace pennova::menu_bar
