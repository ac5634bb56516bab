/*
 * Checks which calls a PermissionTable admits, given a command key, window and webview labels and
 * the page's origin. Most tests read one shared embedded table: they compare it with the config
 * file, pin down its counts, patterns and scopes, and ask find_grants about single cases, where an
 * empty answer means a refusal. Small tables parsed from inline JSON cover denials and malformed
 * data. Label globs and the splitting of command names are tested on their own, without a table.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "shell/core/bridge.hpp"
#include "shell/core/permission_table.hpp"

namespace permission_table_test {

using namespace pennova::shell;

// Built on first use and kept for the whole run, so the tests share one table that none of them
// can change.
const PermissionTable& table() {
  static const PermissionTable t = PermissionTable::embedded();
  return t;
}

// The flag true marks the page as local. The test of remote pages passes false there with the same
// labels.
CallOrigin local_page() { return CallOrigin{"main", "main", true, "pennova-app://localhost/index.html"}; }

// The label is passed twice, while the origin goes on saying main. A refusal of another label
// therefore comes from these arguments and not from the origin.
bool admitted(std::string_view key, std::string_view label) {
  CallOrigin origin = local_page();
  return !table().find_grants(key, label, label, origin).empty();
}

TEST(PermissionTable, EmbeddedCopyMatchesTheConfigFile) {
  // PENNOVA_SOURCE_DIR has to be defined by the build. If the file can't be opened, the text stays
  // empty and json::parse throws, which fails the test.
  std::ifstream in(std::string(PENNOVA_SOURCE_DIR) + "/config/permissions.json");
  std::stringstream text;
  text << in.rdbuf();
  const PermissionTable from_file = PermissionTable::from_json(json::parse(text.str()));
  // With equal counts it is enough to find every key of the file in the embedded table. Only keys
  // are compared here, not the windows or scopes behind them.
  ASSERT_EQ(from_file.grant_count(), table().grant_count());
  for (const auto& [key, _] : from_file.grants()) EXPECT_TRUE(table().grants().contains(key)) << key;
}

TEST(PermissionTable, Grants144CommandsWithThePerServiceCounts) {
  EXPECT_EQ(table().grant_count(), 144u);
  // Tallies the keys by their service. The tally can stand for the number of grants because each
  // key is first shown to hold exactly one.
  std::map<std::string, int> counts;
  for (const auto& [key, grants] : table().grants()) {
    ASSERT_EQ(grants.size(), 1u) << key;
    counts[parse_command_name(key).service]++;
  }
  // These numbers add up to the 144 above, so a command added to or taken from the table changes
  // both its service's number and the total.
  const std::map<std::string, int> expected = {
      {"app", 8},   {"deep-link", 1}, {"dialog", 2},  {"event", 4},        {"fs", 22},       {"image", 5},
      {"menu", 22}, {"opener", 2},    {"path", 8},    {"process", 3},      {"resources", 1}, {"sql", 5},
      {"tray", 12}, {"updater", 4},   {"webview", 5}, {"window-state", 3}, {"window", 37}};
  EXPECT_EQ(counts, expected);
  EXPECT_FALSE(table().app_commands_checked());
}

TEST(PermissionTable, EveryGrantIsLocalForMainAndFocusedWindows) {
  for (const auto& [key, grants] : table().grants()) {
    const GrantRule& g = grants.front();
    EXPECT_TRUE(g.local) << key;
    // Position counts too: focused-* has to come before main. The webview list is empty, yet calls
    // from main are admitted, so a window pattern alone is enough.
    ASSERT_EQ(g.window_patterns.size(), 2u) << key;
    EXPECT_EQ(g.window_patterns[0].text(), "focused-*");
    EXPECT_EQ(g.window_patterns[1].text(), "main");
    EXPECT_TRUE(g.webview_patterns.empty());
    // A scope id is expected on open_path and on no other key.
    EXPECT_EQ(g.scope_id.has_value(), key == "plugin:opener|open_path") << key;
  }
}

struct LabelCase {
  const char* label;
  bool admitted;
};

class LabelAdmission : public ::testing::TestWithParam<LabelCase> {};

TEST_P(LabelAdmission, SqlSelect) {
  EXPECT_EQ(admitted("plugin:sql|select", GetParam().label), GetParam().admitted) << GetParam().label;
}

// A label is matched as a whole and with regard to case, so main-2, xfocused-k3 and Main fail. The
// star may stand for nothing, which lets focused- through, while focused fails for want of the
// dash.
INSTANTIATE_TEST_SUITE_P(Labels, LabelAdmission,
                         ::testing::Values(LabelCase{"main", true}, LabelCase{"focused-", true},
                                           LabelCase{"focused-k3", true}, LabelCase{"focused-bubble-k3", true},
                                           LabelCase{"Main", false}, LabelCase{"settings", false},
                                           LabelCase{"main-2", false}, LabelCase{"Focused-k3", false},
                                           LabelCase{"focused", false}, LabelCase{"", false},
                                           LabelCase{"xfocused-k3", false}));

struct CommandCase {
  const char* key;
  bool admitted;
};

class CommandAdmission : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandAdmission, FromMain) { EXPECT_EQ(admitted(GetParam().key, "main"), GetParam().admitted); }

// A grant holds for one exact key. The window service has grants, yet set_size is not among them;
// SQL differs in case; and sql|select|x is another key, although parse_command_name would read its
// command as select.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandAdmission,
    ::testing::Values(CommandCase{"plugin:window|start_dragging", true},
                      CommandCase{"plugin:window|internal_toggle_maximize", true}, CommandCase{"plugin:tray|new", true},
                      CommandCase{"plugin:event|listen", true}, CommandCase{"plugin:app|shell_version", true},
                      CommandCase{"plugin:window|set_size", false}, CommandCase{"plugin:window|maximize", false},
                      CommandCase{"plugin:webview|set_webview_zoom", false}, CommandCase{"plugin:log|log", false},
                      CommandCase{"plugin:SQL|select", false}, CommandCase{"plugin:sql|select|x", false},
                      CommandCase{"get_app_metadata", false}));

TEST(PermissionTable, RemotePagesAreRefusedEvenInMain) {
  // The labels are those of the local page. Only the flag and the address differ, so the refusal
  // is down to where the page comes from.
  CallOrigin remote{"main", "main", false, "https://example.com/"};
  EXPECT_TRUE(table().find_grants("plugin:sql|select", "main", "main", remote).empty());
}

TEST(PermissionTable, OpenPathCarriesScopeOneAndTheScopesHoldTheirEntries) {
  CallOrigin origin = local_page();
  const auto grants = table().find_grants("plugin:opener|open_path", "main", "main", origin);
  ASSERT_EQ(grants.size(), 1u);
  // The grant carries just the id; scope_by_id leads from there to the entries.
  EXPECT_EQ(grants[0].scope_id, 1u);
  const ScopeSet* one = table().scope_by_id(1);
  ASSERT_NE(one, nullptr);
  ASSERT_EQ(one->allow.size(), 5u);
  EXPECT_EQ(one->allow[0], json({{"path", "$APPDATA/attachments/**/*"}}));
  const ScopeSet* fs = table().scope_of_service("fs");
  ASSERT_NE(fs, nullptr);
  // Entries come in two shapes: plain texts for fs, records with a path key for open_path above.
  EXPECT_EQ(fs->allow.front(), json("$APPDATA/attachments"));
  EXPECT_EQ(fs->allow.size(), 6u);
  const ScopeSet* opener = table().scope_of_service("opener");
  ASSERT_NE(opener, nullptr);
  EXPECT_EQ(opener->allow.size(), 4u);
  // An unknown id and a service without a scope both give a null pointer, so a caller has to check
  // before reading the entries.
  EXPECT_EQ(table().scope_by_id(2), nullptr);
  EXPECT_EQ(table().scope_of_service("dialog"), nullptr);
}

TEST(PermissionTable, DenialsWinOverGrants) {
  // The command load is granted and denied at once, select only granted. That select still gets
  // through shows that a denial hits its own key and not the whole service.
  json data = json::parse(R"({"capability": {"windows": ["main"]}, "commands": {"sql": ["select", "load"]},
                              "denials": ["plugin:sql|load"]})");
  const PermissionTable t = PermissionTable::from_json(data);
  CallOrigin origin = local_page();
  EXPECT_FALSE(t.find_grants("plugin:sql|select", "main", "main", origin).empty());
  EXPECT_TRUE(t.find_grants("plugin:sql|load", "main", "main", origin).empty());
}

TEST(PermissionTable, MalformedDataIsRefused) {
  // The cases are an empty record, an empty window pattern, an unknown context, and a command
  // scope under a key that the commands do not list.
  for (const char* text :
       {R"({})", R"({"capability": {"windows": [""]}, "commands": {}})",
        R"({"capability": {"context": "elsewhere"}, "commands": {}})",
        R"({"capability": {}, "commands": {"sql": ["select"]}, "commandScopes": {"plugin:x|y": 1}})"}) {
    EXPECT_THROW(PermissionTable::from_json(json::parse(text)), std::runtime_error) << text;
  }
}

struct PatternCase {
  const char* pattern;
  const char* label;
  bool matches;
};

class LabelPatterns : public ::testing::TestWithParam<PatternCase> {};

TEST_P(LabelPatterns, Match) {
  EXPECT_EQ(LabelPattern(GetParam().pattern).matches(GetParam().label), GetParam().matches)
      << GetParam().pattern << " ~ " << GetParam().label;
}

// A star takes any run of characters, the empty one included. So a*b*c takes abc and axxbyyc, but
// not acb, where no c follows the b. The two ends may not share a character: a*a refuses a single
// a and takes aa.
INSTANTIATE_TEST_SUITE_P(Globs, LabelPatterns,
                         ::testing::Values(PatternCase{"*", "", true}, PatternCase{"*", "anything", true},
                                           PatternCase{"main", "main", true}, PatternCase{"main", "mainx", false},
                                           PatternCase{"*-k3", "focused-k3", true}, PatternCase{"*-k3", "k3", false},
                                           PatternCase{"a*b*c", "abc", true}, PatternCase{"a*b*c", "axxbyyc", true},
                                           PatternCase{"a*b*c", "acb", false}, PatternCase{"a*a", "a", false},
                                           PatternCase{"a*a", "aa", true}, PatternCase{"focused-*", "focused-", true}));

TEST(CommandNames, SplitIntoServiceAndCommand) {
  const auto a = parse_command_name("plugin:window|start_dragging");
  EXPECT_TRUE(a.is_plugin);
  EXPECT_EQ(a.service, "window");
  EXPECT_EQ(a.command, "start_dragging");
  // What follows a second bar is not part of the command.
  const auto b = parse_command_name("plugin:fs|write_file|extra");
  EXPECT_EQ(b.command, "write_file");
  // Without a bar the service is still read and the command stays empty.
  const auto c = parse_command_name("plugin:fs");
  EXPECT_EQ(c.service, "fs");
  EXPECT_EQ(c.command, "");
  EXPECT_FALSE(parse_command_name("get_app_metadata").is_plugin);
  // The prefix is matched with regard to case, so this is not a plugin command.
  EXPECT_FALSE(parse_command_name("Plugin:fs|read").is_plugin);
}

}  // namespace permission_table_test
