#include "shell/core/path_scope.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "services_support.hpp"

namespace path_scope_test {

namespace fs = std::filesystem;
using namespace pennova::shell;

struct GlobCase {
  const char* pattern;
  const char* text;
  bool matches;
};

std::ostream& operator<<(std::ostream& os, const GlobCase& c) {
  return os << '"' << c.pattern << "\" vs \"" << c.text << '"';
}

class PathGlob : public ::testing::TestWithParam<GlobCase> {};

TEST_P(PathGlob, Matches) {
  const auto& c = GetParam();
  EXPECT_EQ(path_glob_match(c.pattern, c.text), c.matches);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PathGlob,
    ::testing::Values(
        // '**' stands for no folder at all, or for any number of them
        GlobCase{"/home/u/**/*", "/home/u/file.txt", true}, GlobCase{"/home/u/**/*", "/home/u/a/b/c/file.txt", true},
        GlobCase{"/home/u/**/*", "/home/u/Documents", true},
        // the folder itself is not below itself
        GlobCase{"/home/u/**/*", "/home/u", false}, GlobCase{"/home/u/**/*", "/home/other/file", false},
        GlobCase{"/home/u/**/*", "/tmp/file", false},
        // no wildcard reaches a hidden name, at any depth
        GlobCase{"/home/u/**/*", "/home/u/.ssh/id_rsa", false}, GlobCase{"/home/u/**/*", "/home/u/.bashrc", false},
        GlobCase{"/home/u/**/*", "/home/u/a/.git/config", false}, GlobCase{"/home/u/*", "/home/u/.profile", false},
        GlobCase{"/home/u/?profile", "/home/u/.profile", false},
        GlobCase{"/home/u/[.]profile", "/home/u/.profile", false},
        // a pattern that spells out the hidden name reaches it
        GlobCase{"/home/u/.config/**/*", "/home/u/.config/app/x", true},
        GlobCase{"/home/u/.profile", "/home/u/.profile", true},
        // a dot inside a name is ordinary
        GlobCase{"/home/u/*", "/home/u/notes.v2.md", true},
        // '*' never crosses a folder separator
        GlobCase{"/home/u/*", "/home/u/a/b", false}, GlobCase{"/home/u/*.md", "/home/u/a.md", true},
        GlobCase{"/home/u/*.md", "/home/u/a.txt", false},
        // letters compare exactly
        GlobCase{"/home/u/Documents/*", "/home/u/documents/a", false},
        GlobCase{"/home/u/Documents/*", "/home/u/DOCUMENTS/a", false},
        GlobCase{"/home/u/Documents/*", "/home/u/Documents/a", true},
        // classes and single characters
        GlobCase{"/d/file[0-9]", "/d/file7", true}, GlobCase{"/d/file[0-9]", "/d/filex", false},
        GlobCase{"/d/file[!0-9]", "/d/filex", true}, GlobCase{"/d/file?", "/d/file1", true},
        GlobCase{"/d/file?", "/d/file12", false},
        // a trailing '**' takes the folder and everything below it
        GlobCase{"/pick/**", "/pick", true}, GlobCase{"/pick/**", "/pick/a/b", true},
        GlobCase{"/pick/**", "/pickle", false}, GlobCase{"/a/**/b", "/a/b", true},
        GlobCase{"/a/**/b", "/a/x/y/b", true}, GlobCase{"/a/**/b", "/a/x/y/c", false}));

class LabelGlob : public ::testing::TestWithParam<GlobCase> {};

TEST_P(LabelGlob, Matches) {
  const auto& c = GetParam();
  EXPECT_EQ(label_glob_match(c.pattern, c.text), c.matches);
}

INSTANTIATE_TEST_SUITE_P(Cases, LabelGlob,
                         ::testing::Values(GlobCase{"main", "main", true}, GlobCase{"main", "Main", false},
                                           GlobCase{"main", "main-2", false}, GlobCase{"focused-*", "focused-k3", true},
                                           GlobCase{"focused-*", "focused-bubble-k3", true},
                                           GlobCase{"focused-*", "focused-", true},
                                           GlobCase{"focused-*", "Focused-k3", false},
                                           GlobCase{"focused-*", "settings", false},
                                           GlobCase{"focused-*", "x-focused-k3", false}, GlobCase{"a?b", "a?b", true},
                                           GlobCase{"a?b", "axb", false}));

class UrlGlob : public ::testing::TestWithParam<GlobCase> {};

TEST_P(UrlGlob, Matches) {
  const auto& c = GetParam();
  EXPECT_EQ(url_glob_match(c.pattern, c.text), c.matches);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UrlGlob,
    ::testing::Values(GlobCase{"https://*", "https://example.com/a/b?q=1#x", true},
                      GlobCase{"https://*", "http://example.com", false},
                      GlobCase{"https://*", "HTTPS://example.com", false}, GlobCase{"http://*", "http://a", true},
                      GlobCase{"mailto:*", "mailto:someone@example.com", true},
                      GlobCase{"tel:*", "tel:+15551234", true}, GlobCase{"https://*", "file:///etc/passwd", false},
                      GlobCase{"https://*", "ftp://example.com", false},
                      GlobCase{"https://*", "data:text/html,hi", false}, GlobCase{"https://*", " https://x", false}));

TEST(GlobEscape, MatchesOnlyTheLiteralPath) {
  const std::string odd = "/data/[draft] *notes?";
  const std::string pattern = glob_escape(odd);
  EXPECT_TRUE(path_glob_match(pattern, odd));
  for (const char* other : {"/data/d anything", "/data/[draft] Xnotes?", "/data/[draft] *notesX", "/data/r *notes?"})
    EXPECT_FALSE(path_glob_match(pattern, other)) << other;
  EXPECT_EQ(glob_escape("/plain/path.txt"), "/plain/path.txt");
}

TEST(ExpandPathVariables, ReplacesEachVariableWithItsFolderLiterally) {
  UserFolders folders{"/h/.local/share/co.kavri.pennova", "/h", "/h/Desktop", "/h/Documents", "/h/Downloads"};
  EXPECT_EQ(expand_path_variables("$APPDATA/attachments/**/*", folders),
            "/h/.local/share/co.kavri.pennova/attachments/**/*");
  EXPECT_EQ(expand_path_variables("$HOME/**/*", folders), "/h/**/*");
  EXPECT_EQ(expand_path_variables("$DESKTOP/*", folders), "/h/Desktop/*");
  EXPECT_EQ(expand_path_variables("$DOCUMENT/*", folders), "/h/Documents/*");
  EXPECT_EQ(expand_path_variables("$DOWNLOAD/*", folders), "/h/Downloads/*");
  // an unknown or longer name is left alone
  EXPECT_EQ(expand_path_variables("$HOMEWORK/x", folders), "$HOMEWORK/x");
  EXPECT_EQ(expand_path_variables("$OTHER/x", folders), "$OTHER/x");

  folders.home = "/users/a*b";
  const std::string pattern = expand_path_variables("$HOME/**/*", folders);
  EXPECT_TRUE(path_glob_match(pattern, "/users/a*b/file"));
  EXPECT_FALSE(path_glob_match(pattern, "/users/aXb/file"));
}

class ResolveForScope : public ::testing::Test {
 protected:
  pennova::test::TempDir tmp;
  fs::path root() const { return fs::canonical(tmp.path()); }
};

TEST_F(ResolveForScope, ExistingPathBecomesCanonical) {
  fs::create_directories(root() / "a" / "b");
  EXPECT_EQ(resolve_for_scope(root() / "a" / "." / "b" / ".." / "b"), root() / "a" / "b");
}

TEST_F(ResolveForScope, MissingTailIsNormalisedBelowExistingParent) {
  fs::create_directories(root() / "a");
  EXPECT_EQ(resolve_for_scope(root() / "a" / "new" / ".." / "x" / "y.txt"), root() / "a" / "x" / "y.txt");
}

TEST_F(ResolveForScope, SymbolicLinksAreReplacedByTargets) {
  fs::create_directories(root() / "real" / "inner");
  fs::create_directories(root() / "home");
  fs::create_directory_symlink(root() / "real", root() / "home" / "link");
  EXPECT_EQ(resolve_for_scope(root() / "home" / "link" / "inner"), root() / "real" / "inner");
  // '..' after a link climbs from the target, as the file system does
  EXPECT_EQ(resolve_for_scope(root() / "home" / "link" / ".." / "x"), root() / "x");
  // a relative link target
  fs::create_directory_symlink("../real", root() / "home" / "rel");
  EXPECT_EQ(resolve_for_scope(root() / "home" / "rel" / "new.txt"), root() / "real" / "new.txt");
}

TEST_F(ResolveForScope, DanglingLinkLeadsToItsTarget) {
  fs::create_directories(root() / "home");
  fs::create_symlink(root() / "outside" / "secret.txt", root() / "home" / "note.txt");
  EXPECT_EQ(resolve_for_scope(root() / "home" / "note.txt"), root() / "outside" / "secret.txt");
}

TEST_F(ResolveForScope, LinkLoopEnds) {
  fs::create_symlink(root() / "b", root() / "a");
  fs::create_symlink(root() / "a", root() / "b");
  const fs::path resolved = resolve_for_scope(root() / "a" / "x");
  EXPECT_FALSE(resolved.empty());
}

TEST_F(ResolveForScope, RelativePathIsMadeAbsolute) {
  EXPECT_EQ(resolve_for_scope("some-missing-name"), resolve_for_scope(fs::current_path()) / "some-missing-name");
}

TEST(PathScopeTest, DenyWinsOverAllow) {
  PathScope scope;
  scope.allow_pattern("/h/**/*");
  scope.deny_pattern("/h/private/**");
  EXPECT_TRUE(scope.allows("/h/notes/a.md"));
  EXPECT_FALSE(scope.allows("/h/private/a.md"));
  EXPECT_FALSE(scope.allows("/h/private"));
  EXPECT_FALSE(scope.allows("/elsewhere"));
}

TEST(PathScopeTest, EmptyScopeAllowsNothing) {
  PathScope scope;
  EXPECT_FALSE(scope.allows("/"));
  EXPECT_FALSE(scope.allows("/h/a"));
}

TEST(PathScopeTest, PickedFileAdmitsThatFileOnly) {
  PathScope scope;
  scope.allow_picked("/outside/[x] report*.md", PathScope::Pick::File);
  EXPECT_TRUE(scope.allows("/outside/[x] report*.md"));
  EXPECT_FALSE(scope.allows("/outside/x report1.md"));
  EXPECT_FALSE(scope.allows("/outside/other.md"));
  EXPECT_FALSE(scope.allows("/outside"));
}

TEST(PathScopeTest, PickedFolderAdmitsOneLevel) {
  PathScope scope;
  scope.allow_picked("/outside/export", PathScope::Pick::Folder);
  EXPECT_TRUE(scope.allows("/outside/export"));
  EXPECT_TRUE(scope.allows("/outside/export/note.md"));
  EXPECT_FALSE(scope.allows("/outside/export/sub/note.md"));
  EXPECT_FALSE(scope.allows("/outside/export/.hidden"));
  EXPECT_FALSE(scope.allows("/outside/exports"));
}

TEST(PathScopeTest, RecursivePickAdmitsEverythingBelow) {
  PathScope scope;
  scope.allow_picked("/outside/export/", PathScope::Pick::FolderRecursive);
  EXPECT_TRUE(scope.allows("/outside/export"));
  EXPECT_TRUE(scope.allows("/outside/export/a/b/c.md"));
  EXPECT_FALSE(scope.allows("/outside/exports/a"));
}

TEST_F(ResolveForScope, PickedLinkAdmitsItsTarget) {
  fs::create_directories(root() / "real");
  fs::create_directory_symlink(root() / "real", root() / "link");
  PathScope scope;
  scope.allow_picked(root() / "link", PathScope::Pick::Folder);
  EXPECT_TRUE(scope.allows(resolve_for_scope(root() / "link" / "a.txt")));
}

TEST(PathScopeTest, ConcurrentPicksAndChecks) {
  PathScope scope;
  scope.allow_pattern("/base/*");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&scope, t] {
      for (int i = 0; i < 200; ++i) {
        scope.allow_picked("/pick/" + std::to_string(t) + "/" + std::to_string(i), PathScope::Pick::File);
        EXPECT_TRUE(scope.allows("/base/x"));
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_TRUE(scope.allows("/pick/3/199"));
  EXPECT_TRUE(scope.allows("/pick/0/0"));
}

}  // namespace path_scope_test
