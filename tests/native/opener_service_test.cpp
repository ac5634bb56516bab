#include "shell/core/opener_service.hpp"

#include <gtest/gtest.h>

#include "services_support.hpp"

namespace fs = std::filesystem;
using namespace pennova::shell;
using pennova::test::call_service;

namespace {

// The admitting grant of open_path names command scope 1.
const std::vector<CommandGrant> kOpenPathGrants{CommandGrant{1}};

class OpenerServiceTest : public ::testing::Test {
 protected:
  pennova::test::FakeHome env;
  pennova::test::TableScopes table;
  std::vector<std::pair<std::string, OpenerService::Target>> opened;
  std::optional<std::string> launch_error;
  OpenerService service{env.folders.user, &table, [this](const std::string& t, OpenerService::Target k) {
                          opened.emplace_back(t, k);
                          return launch_error;
                        }};

  Response open(const std::string& command, json args) {
    return call_service(service, command, std::move(args), std::nullopt,
                        command == "open_path" ? kOpenPathGrants : std::vector<CommandGrant>{});
  }
};

struct UrlCase {
  const char* url;
  bool admitted;
};

class OpenUrl : public OpenerServiceTest, public ::testing::WithParamInterface<UrlCase> {};

TEST_P(OpenUrl, DecidesTheAddress) {
  auto r = open("open_url", {{"url", GetParam().url}});
  if (GetParam().admitted) {
    EXPECT_TRUE(r.ok) << r.error;
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, GetParam().url);
    EXPECT_EQ(opened[0].second, OpenerService::Target::Url);
  } else {
    EXPECT_EQ(r.error, std::string("Not allowed to open url ") + GetParam().url);
    EXPECT_TRUE(opened.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenUrl,
                         ::testing::Values(UrlCase{"https://example.com/path/to?q=1&r=2#frag", true},
                                           UrlCase{"http://example.com", true},
                                           UrlCase{"mailto:someone@example.com?subject=Hi", true},
                                           UrlCase{"tel:+1-555-0100", true},
                                           UrlCase{"file:///etc/passwd", false},
                                           UrlCase{"ftp://example.com/file", false},
                                           UrlCase{"data:text/html,<script>1</script>", false},
                                           UrlCase{"javascript:alert(1)", false},
                                           UrlCase{"HTTPS://example.com", false},
                                           UrlCase{"", false}));

TEST_F(OpenerServiceTest, NamingAProgramIsRefused) {
  EXPECT_EQ(open("open_url", {{"url", "https://example.com"}, {"with", "firefox"}}).error,
            "Not allowed to open url https://example.com with firefox");
  pennova::test::write_file(env.home / "a.txt", "a");
  EXPECT_EQ(open("open_path", {{"path", (env.home / "a.txt").string()}, {"with", "gedit"}}).error,
            "Not allowed to open path " + (env.home / "a.txt").string() + " with gedit");
  EXPECT_TRUE(opened.empty());
}

TEST_F(OpenerServiceTest, OpenPathAdmitsNonHiddenPathsBelowHome) {
  pennova::test::write_file(env.home / "Documents/report.pdf", "r");
  pennova::test::write_file(env.home / "direct.txt", "d");
  pennova::test::write_file(env.home / ".config/secret", "s");
  pennova::test::write_file(env.outside / "x.txt", "x");
  for (const auto& p : {env.home / "Documents/report.pdf", env.home / "direct.txt", env.home / "Documents"}) {
    auto r = open("open_path", {{"path", p.string()}});
    EXPECT_TRUE(r.ok) << p << ": " << r.error;
  }
  EXPECT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[0].second, OpenerService::Target::Path);
  for (const auto& p : {env.home, env.home / ".config/secret", env.outside / "x.txt", fs::path("/etc/hostname")}) {
    EXPECT_EQ(open("open_path", {{"path", p.string()}}).error, "Not allowed to open path " + p.string()) << p;
  }
  EXPECT_EQ(opened.size(), 3u);
}

TEST_F(OpenerServiceTest, OpenPathWithoutTheCommandScopeIsRefused) {
  pennova::test::write_file(env.home / "direct.txt", "d");
  auto r = call_service(service, "open_path", {{"path", (env.home / "direct.txt").string()}});
  EXPECT_EQ(r.error, "Not allowed to open path " + (env.home / "direct.txt").string());
}

TEST_F(OpenerServiceTest, MissingFileAndLauncherFailuresAreReported) {
  const auto missing = env.home / "gone.txt";
  EXPECT_EQ(open("open_path", {{"path", missing.string()}}).error, "failed to open " + missing.string() + ": no such file");
  launch_error = "No application is registered as handling this file";
  EXPECT_EQ(open("open_url", {{"url", "https://example.com"}}).error, *launch_error);
}

}  // namespace
