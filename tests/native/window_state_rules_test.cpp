/*
 * Checks the rules that turn a window's measurements into a state worth saving, and a saved state
 * into a plan for reopening the window. The capture tests build a measurement, optionally pair it
 * with an earlier state, and look at which of the two supplies each field. The restore tests set
 * saved values against a minimum size and the caller's options. Everything works on plain values,
 * so no real window is opened.
 */
#include <gtest/gtest.h>

#include "shell/core/window_state_rules.hpp"

namespace pennova::shell {
namespace window_state_rules_test {

// Baseline for the capture tests: a visible window whose default size, 800 by 600, differs from
// the sizes passed in, so the source of a result can be told apart. Leaving out the position means
// it is unknown, not 0,0.
WindowMeasurement shown(int width, int height, std::optional<std::pair<int, int>> position = std::nullopt) {
  WindowMeasurement m;
  m.width = width;
  m.height = height;
  m.default_width = 800;
  m.default_height = 600;
  m.visible = true;
  m.position = position;
  return m;
}

TEST(CaptureWindowState, AShownNormalWindowKeepsItsSizePlaceAndLook) {
  WindowMeasurement m = shown(1024, 700, std::pair{40, 50});
  m.decorated = false;
  const auto s = capture_window_state(m, std::nullopt);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(std::tie(s->width, s->height), std::make_tuple(1024, 700));
  EXPECT_EQ(std::tie(s->x, s->y), std::make_tuple(std::optional(40), std::optional(50)));
  EXPECT_FALSE(s->maximized);
  EXPECT_FALSE(s->decorated);
  EXPECT_TRUE(s->visible);
}

struct Layout {
  const char* name;
  bool maximized, fullscreen, visible;
};

class NotNormal : public testing::TestWithParam<Layout> {};

// Maximised, full screen or hidden, the measured size and place are not the
// window's own: the earlier normal ones are kept.
TEST_P(NotNormal, KeepsTheEarlierNormalSizeAndPlace) {
  const Layout l = GetParam();
  // Size and place differ from the earlier state in every number, so a measured value that slips
  // through fails the test.
  WindowMeasurement m = shown(1920, 1080, std::pair{0, 0});
  m.maximized = l.maximized;
  m.fullscreen = l.fullscreen;
  m.visible = l.visible;
  // A hidden window is given no measured size, so the earlier state has to supply it.
  if (!l.visible) m.width = m.height = 0;
  // The four flags are maximized, fullscreen, decorated and visible. They describe a normal
  // window, so the flags expected below can only come from the new measurement.
  const WindowState previous{1000, 700, 30, 40, false, false, true, true};
  const auto s = capture_window_state(m, previous);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(std::tie(s->width, s->height), std::make_tuple(1000, 700));
  EXPECT_EQ(std::tie(s->x, s->y), std::make_tuple(std::optional(30), std::optional(40)));
  EXPECT_EQ(s->maximized, l.maximized);
  EXPECT_EQ(s->fullscreen, l.fullscreen);
  EXPECT_EQ(s->visible, l.visible);
}

// The last argument names each case after its layout; such names must be unique and free of spaces
// and dashes.
INSTANTIATE_TEST_SUITE_P(Layouts, NotNormal,
                         testing::Values(Layout{"maximized", true, false, true},
                                         Layout{"fullscreen", false, true, true},
                                         Layout{"hidden", false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CaptureWindowState, WithoutAnEarlierStateAHiddenWindowKeepsTheSizeItOpensWith) {
  WindowMeasurement m = shown(0, 0, std::pair{5, 5});
  m.visible = false;
  const auto s = capture_window_state(m, std::nullopt);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(std::tie(s->width, s->height), std::make_tuple(800, 600));
  EXPECT_FALSE(s->x.has_value());  // a hidden window's place is not its own
}

TEST(CaptureWindowState, NothingIsKeptWithoutAnySize) {
  WindowMeasurement m;
  EXPECT_FALSE(capture_window_state(m, std::nullopt).has_value());
  EXPECT_FALSE(position_is_meaningful(m));
}

TEST(CaptureWindowState, AnUnknownPlaceFallsBackToTheEarlierOne) {
  const WindowState previous{900, 500, 12, 34, false, false, true, true};
  // The fallback works per field: the width comes from the new measurement, while x and y come
  // from the earlier state.
  const auto s = capture_window_state(shown(1000, 600), previous);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->width, 1000);
  EXPECT_EQ(std::tie(s->x, s->y), std::make_tuple(std::optional(12), std::optional(34)));
}

TEST(PlanRestore, ASavedSizeNeverGoesBelowTheMinimumAndWinsOverTheOptions) {
  WindowRestore saved;
  // Each side is limited on its own: against a minimum of 640 by 480, width 300 is raised to 640
  // and height 900 stays.
  saved.size = std::pair{300, 900};
  saved.position = std::pair{10, 20};
  saved.maximized = true;
  saved.fullscreen = false;
  saved.decorated = false;
  // The options ask for full screen and for 99,99, the opposite of what was saved, to show which
  // side wins.
  const RestorePlan plan = plan_restore(saved, 640, 480, true, std::pair{99, 99});
  EXPECT_EQ(plan.default_size, std::make_pair(640, 900));
  EXPECT_EQ(plan.move_to, std::make_pair(10, 20));
  EXPECT_TRUE(plan.maximize);
  EXPECT_FALSE(plan.fullscreen);  // the saved state says not full screen
  EXPECT_EQ(plan.decorated, false);
}

TEST(PlanRestore, WithoutASavedStateTheOptionsApply) {
  // An empty restore differs from one holding false: size and decoration stay unset in the plan,
  // and full screen follows the option.
  const RestorePlan plan = plan_restore(WindowRestore{}, 640, 480, true, std::pair{99, 98});
  EXPECT_FALSE(plan.default_size.has_value());
  EXPECT_FALSE(plan.decorated.has_value());
  EXPECT_FALSE(plan.maximize);
  EXPECT_TRUE(plan.fullscreen);
  EXPECT_EQ(plan.move_to, std::make_pair(99, 98));
  EXPECT_FALSE(plan_restore(WindowRestore{}, 0, 0, false, std::nullopt).fullscreen);
}

}  // namespace window_state_rules_test
}  // namespace pennova::shell
