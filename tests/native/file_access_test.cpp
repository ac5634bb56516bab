/*
 * Runs the link-refusing open and remove helpers on a real folder tree, and the control-character
 * test on plain text. The fixture builds a temporary tree with a folder to work in and a second
 * one beside it, and each test plants links, a pipe or a subtree there before calling a helper.
 * The open helpers hand the errno value back through their last parameter, while remove_at returns
 * it, with 0 for success.
 */
#include "shell/core/file_access.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "services_support.hpp"

namespace file_access_test {

namespace fs = std::filesystem;
using namespace pennova::shell;

TEST(ControlCharacters, AreFoundAnywhereInTheText) {
  // The length 3 keeps what follows the NUL; from the bare literal the view would end after "a"
  // and hold nothing to find.
  for (std::string_view text : {std::string_view("a\0b", 3), std::string_view("\n"), std::string_view("x\r"),
                                std::string_view("tab\there"), std::string_view("del\x7f"), std::string_view("\x1b[")})
    EXPECT_TRUE(holds_control_character(text)) << text;
  // Bytes from 0x80 up must pass, as they occur in ordinary UTF-8 text: "\xc2\x85" encodes U+0085,
  // yet neither byte is below 0x20 or equal to 0x7f.
  for (std::string_view text : {"", "/home/a b/ü.md", "https://example.com/?q=1#x", "\xc2\x85"})
    EXPECT_FALSE(holds_control_character(text)) << text;
}

class NoLinks : public ::testing::Test {
 protected:
  pennova::test::TempDir tmp;
  // Canonical, because a temporary folder that is itself reached through a link would make the
  // opens below fail with ELOOP.
  fs::path root = fs::canonical(tmp.path());
  fs::path inside = root / "inside";
  fs::path outside = root / "outside";
  void SetUp() override {
    pennova::test::write_file(inside / "real/file.txt", "in");
    pennova::test::write_file(outside / "file.txt", "out");
  }
};

// A link anywhere on the way is refused, so a folder swapped for a link
// after the scope check cannot lead the call elsewhere.
TEST_F(NoLinks, ALinkOnTheWayOrAtTheEndIsRefused) {
  fs::create_directory_symlink(outside, inside / "swapped");
  fs::create_symlink(outside / "file.txt", inside / "real/alias.txt");
  const std::pair<fs::path, int> cases[] = {
      {inside / "swapped/file.txt", ELOOP},
      {inside / "real/alias.txt", ELOOP},
      {inside / "missing/file.txt", ENOENT},
      {inside / "real/file.txt/x", ENOTDIR},
  };
  for (const auto& [path, expected] : cases) {
    int err = 0;
    EXPECT_FALSE(open_no_links(path, O_RDONLY, 0, err)) << path;
    EXPECT_EQ(err, expected) << path;
  }
  int err = 0;
  EXPECT_FALSE(open_folder_no_links(inside / "swapped", false, err));
  EXPECT_EQ(err, ELOOP);
  // Creating folders stops at a link too, and makes nothing behind it.
  EXPECT_FALSE(open_folder_no_links(inside / "swapped/new/deeper", true, err));
  EXPECT_FALSE(fs::exists(outside / "new"));

  UniqueFd fd = open_regular_for_reading(inside / "real/file.txt", err);
  ASSERT_TRUE(fd);
  char buffer[8] = {};
  EXPECT_EQ(::read(fd.get(), buffer, sizeof buffer), 2);
  EXPECT_EQ(std::string(buffer), "in");
}

TEST_F(NoLinks, ReadingTakesRegularFilesOnly) {
  ASSERT_EQ(::mkfifo((inside / "pipe").c_str(), 0600), 0);
  int err = 0;
  EXPECT_FALSE(open_regular_for_reading(inside / "pipe", err));  // returns at once: no writer needed
  EXPECT_EQ(err, EINVAL);
  EXPECT_FALSE(open_regular_for_reading(inside / "real", err));
  EXPECT_EQ(err, EISDIR);
}

TEST_F(NoLinks, RemovingATreeLeavesWhatItsLinksPointAt) {
  pennova::test::write_file(inside / "tree/a/b.txt", "b");
  fs::create_directory_symlink(outside, inside / "tree/a/out");
  int err = 0;
  UniqueFd folder = open_folder_no_links(inside, false, err);
  ASSERT_TRUE(folder);
  // Without the recursive flag a filled folder is left whole, so the second call still finds the
  // tree.
  EXPECT_EQ(remove_at(folder.get(), "tree", false), ENOTEMPTY);
  EXPECT_EQ(remove_at(folder.get(), "tree", true), 0);
  EXPECT_FALSE(fs::exists(inside / "tree"));
  EXPECT_EQ(pennova::test::read_file(outside / "file.txt"), "out");
}

}  // namespace file_access_test
