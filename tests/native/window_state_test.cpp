/*
 * Exercises the file that stores window states by label: writing and reading them back, choosing
 * which fields are restored, and coping with bad content. States set in memory reach the disk
 * through save, and another object sees them after load, which returns a problem text or nothing.
 * Each test works in its own temporary folder.
 */
#include <gtest/gtest.h>

#include "services_support.hpp"
#include "shell/core/window_state.hpp"

namespace window_state_test {

using namespace pennova::shell;
using pennova::test::TempDir;

TEST(WindowStateFile, KeepsEachWindowByLabelAcrossSaveAndLoad) {
  TempDir dir;
  // The test does not create the data folder itself, so save must succeed without that help.
  const auto file = dir.path() / "data" / ".window-state.json";
  WindowStateFile out(file);
  WindowState main{1000, 700, 10, 20, false, false, true, true};
  WindowState focused{900, 500, std::nullopt, std::nullopt, true, false, false, false};
  out.set("main", main);
  out.set("focused-k3", focused);
  ASSERT_TRUE(out.save());

  // A second object starts without the states set above, so what it returns must have come from
  // the file.
  WindowStateFile in(file);
  EXPECT_FALSE(in.load().has_value());
  const auto m = in.get("main");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(std::tie(m->width, m->height, m->x, m->y),
            std::make_tuple(1000, 700, std::optional(10), std::optional(20)));
  const auto f = in.get("focused-k3");
  ASSERT_TRUE(f.has_value());
  EXPECT_TRUE(f->maximized);
  EXPECT_FALSE(f->decorated);
  EXPECT_FALSE(f->x.has_value());
  EXPECT_FALSE(in.get("other").has_value());
}

TEST(WindowStateFile, RestoresEverythingButVisibility) {
  TempDir dir;
  WindowStateFile state(dir.path() / ".window-state.json");
  state.set("main", WindowState{1000, 700, 5, 6, true, true, false, true});
  // No save or load is needed here, as restore_for answers from the states held in memory.
  const WindowRestore r = state.restore_for("main");
  EXPECT_EQ(r.size, std::make_pair(1000, 700));
  EXPECT_EQ(r.position, std::make_pair(5, 6));
  EXPECT_EQ(r.maximized, true);
  EXPECT_EQ(r.fullscreen, true);
  EXPECT_EQ(r.decorated, false);
  // Unset rather than false: the caller is told nothing about visibility, although the stored
  // state says visible.
  EXPECT_FALSE(r.visible.has_value());
  EXPECT_FALSE(state.restore_for("focused-x").size.has_value());

  // The flags choose what restore_for hands out. With size and visibility alone, position and
  // maximized stay unset even though the same state was stored.
  WindowStateFile size_only(dir.path() / "other.json", window_state_flags::kSize | window_state_flags::kVisible);
  size_only.set("main", WindowState{1000, 700, 5, 6, true, true, false, true});
  const WindowRestore s = size_only.restore_for("main");
  EXPECT_TRUE(s.size.has_value());
  EXPECT_FALSE(s.position.has_value());
  EXPECT_FALSE(s.maximized.has_value());
  EXPECT_EQ(s.visible, true);
  // Pins the mask's number, so a change to the flags it combines shows up here.
  EXPECT_EQ(window_state_flags::kRestored, 55u);
}

TEST(WindowStateFile, ADamagedFileIsSetAsideNotLost) {
  TempDir dir;
  const auto file = dir.path() / ".window-state.json";
  pennova::test::write_file(file, "{ not json");
  WindowStateFile state(file);
  const auto problem = state.load();
  ASSERT_TRUE(problem.has_value());
  EXPECT_NE(problem->find("damaged"), std::string::npos);
  auto aside = file;
  // Appends to the file name itself, giving .window-state.json.damaged in the same folder.
  aside += ".damaged";
  EXPECT_EQ(pennova::test::read_file(aside), "{ not json");
  // The damaged file is moved, not copied, so a later save under the usual name cannot overwrite
  // its content.
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(WindowStateFile, IgnoresEntriesWithoutAUsableSize) {
  TempDir dir;
  const auto file = dir.path() / ".window-state.json";
  // Each bad entry fails differently: a zero width, a width given as text, and an array in place
  // of an object. They sit beside a good one to show that they do not spoil it.
  pennova::test::write_file(file, R"({"main": {"width": 0, "height": 10}, "a": {"width": "1", "height": 2},
                                      "b": [], "ok": {"width": 300, "height": 200, "x": 1}})");
  WindowStateFile state(file);
  // Unusable entries are skipped silently; valid JSON is not reported as damaged.
  EXPECT_FALSE(state.load().has_value());
  EXPECT_FALSE(state.get("main").has_value());
  EXPECT_FALSE(state.get("a").has_value());
  EXPECT_FALSE(state.get("b").has_value());
  const auto ok = state.get("ok");
  ASSERT_TRUE(ok.has_value());
  EXPECT_FALSE(ok->x.has_value());  // a position needs both coordinates
  // The entry does not mention decoration, so a missing value reads as decorated.
  EXPECT_TRUE(ok->decorated);
}

}  // namespace window_state_test
