/*
 * Runs make_folder_private on real folders and reads the permission bits back from the disk. Each
 * test runs under two umasks, set before its body creates files, because the umask decides how
 * open those files start out. The answered list of changes is checked along with the modes.
 */
#include "shell/core/private_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "services_support.hpp"

namespace private_folder_test {

namespace fs = std::filesystem;
using pennova::shell::make_folder_private;
using pennova::shell::octal_permissions;
using pennova::test::write_file;

// Reads the mode of a link itself and not that of its target.
std::string mode_of(const fs::path& p) { return octal_permissions(fs::symlink_status(p).permissions()); }

// The data folder as an earlier run under the session's umask left it.
class PrivateFolder : public ::testing::TestWithParam<unsigned> {
 protected:
  pennova::test::TempDir tmp;
  fs::path data() const { return tmp.path() / "co.kavri.pennova"; }
  // The umask belongs to the whole process, so the earlier one is kept and put back for the tests
  // that follow.
  void SetUp() override { saved_ = ::umask(GetParam()); }
  void TearDown() override { ::umask(saved_); }

 private:
  mode_t saved_ = 0;
};

TEST_P(PrivateFolder, ClosesAnExistingFolderAndEverythingInIt) {
  fs::create_directories(data() / "attachments" / "org-1");
  fs::create_directories(data() / ".webkit" / "localstorage");
  for (const char* name : {"notes.db", "notes.db-wal", "notes.db-shm", ".window-state.json", "attachments/org-1/a.png",
                           ".webkit/localstorage/app.localstorage"})
    write_file(data() / name, "x");
  // Its owner made one file read-only: it stays so.
  write_file(data() / "kept.txt", "x");
  // Starts as 0440 and should end as 0400: the group loses its bit, and the owner gains no right
  // to write.
  fs::permissions(data() / "kept.txt", fs::perms::owner_read | fs::perms::group_read, fs::perm_options::replace);
  // A link out of the folder is neither followed nor changed.
  write_file(tmp.path() / "outside.txt", "x");
  fs::permissions(tmp.path() / "outside.txt", fs::perms(0644), fs::perm_options::replace);
  fs::create_symlink(tmp.path() / "outside.txt", data() / "link");
  // Without this check the test could pass on files that were closed from the start. Under 022 a
  // new file is 0644, under 000 it is 0666.
  ASSERT_NE(mode_of(data() / "notes.db"), "0600") << "the umask under test leaves files open";

  auto changes = make_folder_private(data());
  ASSERT_TRUE(changes) << changes.error();
  EXPECT_EQ(changes->front().path, data());
  EXPECT_EQ(changes->size(), 12u);  // the folder, 4 folders inside, 7 files
  for (const auto& entry : fs::recursive_directory_iterator(data())) {
    // The link is also missing from the count of 12 above; its target is checked after the loop.
    if (entry.is_symlink()) continue;
    const std::string expected = entry.is_directory()                    ? "0700"
                                 : entry.path().filename() == "kept.txt" ? "0400"
                                                                         : "0600";
    EXPECT_EQ(mode_of(entry.path()), expected) << entry.path();
  }
  EXPECT_EQ(mode_of(data()), "0700");
  EXPECT_EQ(mode_of(tmp.path() / "outside.txt"), "0644");

  // A second pass has nothing to change.
  auto again = make_folder_private(data());
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->empty());
}

TEST_P(PrivateFolder, MakesAMissingFolderPrivate) {
  // The parent data() does not exist either, so both levels have to be made.
  auto changes = make_folder_private(data() / "deeper");
  ASSERT_TRUE(changes) << changes.error();
  EXPECT_EQ(mode_of(data() / "deeper"), "0700");
}

// Names each run by two octal digits: 022 is 18, and 18 / 8 = 2 with 18 % 8 = 2 gives umask_022.
INSTANTIATE_TEST_SUITE_P(Umasks, PrivateFolder, ::testing::Values(022u, 000u), [](const auto& info) {
  return "umask_0" + std::to_string(info.param / 8) + std::to_string(info.param % 8);
});

}  // namespace private_folder_test
