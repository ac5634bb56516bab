/*
 * Checks which windows automation may use: contexts are handed out as the main window first and
 * then as numbered new ones, and a window counts as driven by its label while automation is
 * enabled.
 */
#include <gtest/gtest.h>

#include "shell/core/automation_roster.hpp"

namespace pennova::shell {
namespace automation_roster_test {

TEST(AutomationRoster, TheFirstContextIsTheMainWindowThenNewNumberedWindows) {
  AutomationRoster roster(true);
  const auto first = roster.next_context();
  EXPECT_EQ(first.label, "main");
  EXPECT_TRUE(first.existing);
  for (const char* expected : {"focused-automation-1", "focused-automation-2"}) {
    const auto next = roster.next_context();
    EXPECT_EQ(next.label, expected);
    EXPECT_FALSE(next.existing);
  }
}

struct Driven {
  bool enabled;
  const char* label;
  bool driven;
};

class AutomationViews : public testing::TestWithParam<Driven> {};

TEST_P(AutomationViews, OnlyTheDriversWindowsAreControlledAndOnlyWhenEnabled) {
  const Driven d = GetParam();
  EXPECT_EQ(AutomationRoster(d.enabled).drives(d.label), d.driven) << d.label;
}

// No context is requested first, so focused-automation-3 is driven although its number was not
// handed out. main must match whole, hence mainx fails, while focused-k3 shows that other focused
// windows count too.
INSTANTIATE_TEST_SUITE_P(Labels, AutomationViews,
                         testing::Values(Driven{true, "main", true}, Driven{true, "focused-automation-3", true},
                                         Driven{true, "focused-k3", true}, Driven{true, "settings", false},
                                         Driven{true, "mainx", false}, Driven{true, "", false},
                                         Driven{false, "main", false}, Driven{false, "focused-automation-1", false}));

}  // namespace automation_roster_test
}  // namespace pennova::shell
