/*
 * Sends commands to a PathService as JSON arguments and compares the answered text, flag or error
 * with the exact expected one. Each test goes through one fixture, whose temporary home is laid
 * out before the service is built from its folders. The expected folders come from the same
 * FakeHome, so the assertions hold wherever the temporary folder lies.
 */
#include "shell/core/path_service.hpp"

#include <gtest/gtest.h>

#include "services_support.hpp"

namespace path_service_test {

using namespace pennova::shell;
using pennova::test::call_service;

class PathServiceTest : public ::testing::Test {
 protected:
  // Must stay above the service: members are built in order, and the service is constructed from
  // env.folders.
  pennova::test::FakeHome env;
  PathService service{env.folders};
  Response path(const std::string& command, json args) { return call_service(service, command, std::move(args)); }
};

TEST_F(PathServiceTest, ResolvesFolderCodes) {
  const auto& user = env.folders.user;
  // A code may be a number or a text. 13, 14 and both spellings of AppData lead to the one data
  // folder.
  const std::pair<json, std::filesystem::path> cases[] = {{14, user.app_data},
                                                          {"AppData", user.app_data},
                                                          {"appdata", user.app_data},
                                                          {13, user.app_data},
                                                          {21, user.home},
                                                          {18, user.desktop},
                                                          {6, user.documents},
                                                          {7, user.downloads},
                                                          {16, env.folders.app_cache}};
  for (const auto& [code, folder] : cases) {
    auto r = path("resolve_directory", {{"directory", code}});
    ASSERT_TRUE(r.ok) << code << ": " << r.error;
    EXPECT_EQ(r.value, folder.string()) << code;
  }
  // A path given along with the code is appended below that folder.
  EXPECT_EQ(path("resolve_directory", {{"directory", 14}, {"path", "attachments/a.png"}}).value,
            (user.app_data / "attachments/a.png").string());
  // The error shows the code as JSON: the number 0 stands bare, while the text Nowhere keeps its
  // quotation marks.
  EXPECT_EQ(path("resolve_directory", {{"directory", 0}}).error, "unknown base directory 0");
  EXPECT_EQ(path("resolve_directory", {{"directory", "Nowhere"}}).error, "unknown base directory \"Nowhere\"");
  EXPECT_EQ(path("resolve_directory", json::object()).error,
            "invalid args `directory` for command `resolve_directory`: missing required key directory");
}

TEST_F(PathServiceTest, JoinsAndNormalises) {
  // Each part counts as relative to those before it, then the whole is normalised: /a/b/, ./c/ and
  // ../d make /a/b/c/../d, hence /a/b/d without a closing slash. Empty parts drop out, and an
  // empty list gives a single dot.
  const std::pair<json, std::string> cases[] = {
      {json::array({"/a/b", "attachments", "x.png"}), "/a/b/attachments/x.png"},
      {json::array({"/a/b/", "./c/", "../d"}), "/a/b/d"},
      {json::array({"/data", "/etc/passwd"}), "/data/etc/passwd"},  // stays below
      {json::array({"a", "", "b"}), "a/b"},
      {json::array(), "."}};
  for (const auto& [parts, joined] : cases) EXPECT_EQ(path("join", {{"paths", parts}}).value, joined) << parts;
  // Unlike join, an absolute part discards what came before it: /data is dropped at /etc.
  EXPECT_EQ(path("resolve", {{"paths", {"/data", "/etc", "x"}}}).value, "/etc/x");
  EXPECT_EQ(path("normalize", {{"path", "/a/./b/../c/"}}).value, "/a/c");
  // The error names the failing element by its index, counted from zero.
  EXPECT_EQ(path("join", {{"paths", {"a", 2}}}).error, "invalid args `paths[1]` for command `join`: expected a text");
  EXPECT_EQ(path("resolve", {{"paths", "a"}}).error, "invalid args `paths` for command `resolve`: expected a list");
}

TEST_F(PathServiceTest, PathParts) {
  EXPECT_EQ(path("dirname", {{"path", "/a/b/c.txt"}}).value, "/a/b");
  EXPECT_EQ(path("basename", {{"path", "/a/b/c.txt"}}).value, "c.txt");
  EXPECT_EQ(path("basename", {{"path", "/a/b/c.txt"}, {"ext", ".txt"}}).value, "c");
  // Only the last extension counts, and it comes without its dot.
  EXPECT_EQ(path("extname", {{"path", "/a/b/c.tar.gz"}}).value, "gz");
  EXPECT_EQ(path("is_absolute", {{"path", "/a"}}).value, true);
  EXPECT_EQ(path("is_absolute", {{"path", "a"}}).value, false);
  // A path without a parent, or below it one without an extension, is answered as a failure and
  // not as an empty text.
  EXPECT_FALSE(path("dirname", {{"path", "/"}}).ok);
  EXPECT_FALSE(path("extname", {{"path", "/a/b"}}).ok);
}

}  // namespace path_service_test
