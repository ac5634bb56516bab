/*
 * Checks a registry that owns one record per window label, refuses empty or taken labels and null
 * records, and lists its contents sorted by label. Adding returns a plain pointer into the
 * registry, and removing hands ownership back. The last test reads liveness from a second thread
 * while the first adds and removes windows.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "shell/core/window_registry.hpp"

namespace pennova::shell {
namespace window_registry_test {

struct Record {
  std::string title;
};

TEST(WindowRegistry, OneRecordPerLabelAndNoneWithoutALabel) {
  WindowRegistry<Record> windows;
  Record* main = windows.add("main", std::make_unique<Record>(Record{"first"}));
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(windows.find("main"), main);
  EXPECT_FALSE(windows.can_add("main"));
  // A refusal is a null return, and the record passed in does not replace the one already held.
  EXPECT_EQ(windows.add("main", std::make_unique<Record>(Record{"second"})), nullptr);
  EXPECT_EQ(windows.find("main")->title, "first");  // the taken label keeps its window
  EXPECT_FALSE(windows.can_add(""));
  EXPECT_EQ(windows.add("", std::make_unique<Record>()), nullptr);
  EXPECT_EQ(windows.add("focused-a", nullptr), nullptr);
  EXPECT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows.find("focused-a"), nullptr);
}

TEST(WindowRegistry, LabelsAndRecordsComeInLabelOrder) {
  WindowRegistry<Record> windows;
  for (const char* label : {"main", "focused-b", "focused-a"})
    windows.add(label, std::make_unique<Record>(Record{label}));
  EXPECT_EQ(windows.labels(), (std::vector<std::string>{"focused-a", "focused-b", "main"}));
  std::vector<std::string> titles;
  for (Record* r : windows.records()) titles.push_back(r->title);
  // Each title was set to its own label, so equal lists prove that records() follows the same
  // order as labels().
  EXPECT_EQ(titles, windows.labels());
}

TEST(WindowRegistry, ARemovedWindowIsHandedBackAndNoLongerLive) {
  WindowRegistry<Record> windows;
  windows.add("focused-a", std::make_unique<Record>(Record{"a"}));
  EXPECT_TRUE(windows.is_live("focused-a"));
  std::unique_ptr<Record> gone = windows.remove("focused-a");
  ASSERT_NE(gone, nullptr);
  EXPECT_EQ(gone->title, "a");
  EXPECT_FALSE(windows.is_live("focused-a"));
  EXPECT_EQ(windows.find("focused-a"), nullptr);
  // Removing a label that is no longer there gives null, so a repeated removal does no harm.
  EXPECT_EQ(windows.remove("focused-a"), nullptr);
  EXPECT_TRUE(windows.can_add("focused-a"));  // the label may be used again
  EXPECT_NE(windows.add("focused-a", std::make_unique<Record>()), nullptr);
}

TEST(WindowRegistry, LivenessIsReadableFromOtherThreadsWhileWindowsComeAndGo) {
  WindowRegistry<Record> windows;
  windows.add("main", std::make_unique<Record>());
  std::atomic<bool> stop{false};
  // The reader only raises a flag, and the check follows after the join, so one bad reading among
  // thousands is still caught.
  std::atomic<bool> main_ever_missing{false};
  std::thread reader([&] {
    while (!stop) {
      // "main" stays registered throughout, so it must read as live even while "focused-x" comes
      // and goes beside it.
      if (!windows.is_live("main")) main_ever_missing = true;
      (void)windows.is_live("focused-x");
    }
  });
  for (int i = 0; i < 2000; ++i) {
    windows.add("focused-x", std::make_unique<Record>());
    windows.remove("focused-x");
  }
  stop = true;
  reader.join();
  EXPECT_FALSE(main_ever_missing);
  EXPECT_FALSE(windows.is_live("focused-x"));
}

}  // namespace window_registry_test
}  // namespace pennova::shell
