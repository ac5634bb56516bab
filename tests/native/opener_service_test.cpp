#include "shell/core/opener_service.hpp"

#include <gtest/gtest.h>

#include "services_support.hpp"

namespace opener_service_test {

namespace fs = std::filesystem;
using namespace pennova::shell;
using pennova::test::call_service;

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
                          return launch_error ? pennova::Result<void>(pennova::fail(*launch_error))
                                              : pennova::Result<void>();
                        }};

  Response open(const std::string& command, json args) {
    return call_service(service, command, std::move(args), std::nullopt,
                        command == "open_path" ? kOpenPathGrants : std::vector<CommandGrant>{});
  }
};

struct UrlCase {
  const char* url;
  bool admitted;
  const char* handed = nullptr;  // the normalised form when it differs
};

class OpenUrl : public OpenerServiceTest, public ::testing::WithParamInterface<UrlCase> {};

TEST_P(OpenUrl, DecidesTheAddress) {
  auto r = open("open_url", {{"url", GetParam().url}});
  if (GetParam().admitted) {
    EXPECT_TRUE(r.ok) << r.error;
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, GetParam().handed ? GetParam().handed : GetParam().url);
    EXPECT_EQ(opened[0].second, OpenerService::Target::Url);
  } else {
    EXPECT_EQ(r.error.rfind(std::string("Not allowed to open url ") + GetParam().url, 0), 0u) << r.error;
    EXPECT_TRUE(opened.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenUrl,
    ::testing::Values(UrlCase{"https://example.com/path/to?q=1&r=2#frag", true},
                      UrlCase{"http://example.com", true, "http://example.com/"},
                      UrlCase{"https://example.com:443/a b?q=1 2", true, "https://example.com/a%20b?q=1%202"},
                      UrlCase{"https://example.com/a%2Fb", true},
                      UrlCase{"mailto:a@example.com?subject=Hi there", true, "mailto:a@example.com?subject=Hi%20there"},
                      UrlCase{"mailto:someone@example.com?subject=Hi", true}, UrlCase{"tel:+1-555-0100", true},
                      UrlCase{"file:///etc/passwd", false}, UrlCase{"ftp://example.com/file", false},
                      UrlCase{"data:text/html,<script>1</script>", false}, UrlCase{"javascript:alert(1)", false},
                      UrlCase{"HTTPS://example.com", true, "https://example.com/"}, UrlCase{"", false}));

struct UnsafeUrlCase {
  std::string url;
  const char* error;
};

class UnsafeUrl : public OpenerServiceTest, public ::testing::WithParamInterface<UnsafeUrlCase> {};

// Addresses that would mislead the program that gets them never reach it.
TEST_P(UnsafeUrl, IsRefusedBeforeTheHandler) {
  auto r = open("open_url", {{"url", GetParam().url}});
  EXPECT_EQ(r.error, GetParam().error);
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(r.error.find("hunter2"), std::string::npos);  // a password is never repeated
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnsafeUrl,
    ::testing::Values(
        UnsafeUrlCase{"https://example.com/\n--new-window file:///etc/passwd",
                      "Not allowed to open url: the address holds a control character"},
        UnsafeUrlCase{std::string("https://example.com/\0x", 22),
                      "Not allowed to open url: the address holds a control character"},
        UnsafeUrlCase{"https://example.com/\r\tx", "Not allowed to open url: the address holds a control character"},
        UnsafeUrlCase{"https://admin:hunter2@example.com/",
                      "Not allowed to open url: the address carries a user name or password"},
        UnsafeUrlCase{"http://hunter2@127.0.0.1:8080/",
                      "Not allowed to open url: the address carries a user name or password"},
        UnsafeUrlCase{"mailto:a@example.com?attach=/home/u/.ssh/id_rsa",
                      "Not allowed to open url mailto:a@example.com?attach=/home/u/.ssh/id_rsa: a mail address may "
                      "not attach files"},
        UnsafeUrlCase{"mailto:a@example.com?subject=x&Attachment=notes.db",
                      "Not allowed to open url mailto:a@example.com?subject=x&Attachment=notes.db: a mail address "
                      "may not attach files"},
        UnsafeUrlCase{"mailto:a@example.com?%61ttach=x",
                      "Not allowed to open url mailto:a@example.com?%61ttach=x: a mail address may not attach files"},
        UnsafeUrlCase{"https:///path", "Not allowed to open url https:///path: the address names no valid host"},
        UnsafeUrlCase{"https://exa mple.com/",
                      "Not allowed to open url https://exa mple.com/: the address names no valid host"},
        UnsafeUrlCase{"https://ex%2Fample.com/",
                      "Not allowed to open url https://ex%2Fample.com/: the address names no valid host"}));

TEST_F(OpenerServiceTest, PathsWithControlCharactersAreRefused) {
  pennova::test::write_file(env.home / "Documents/a.txt", "a");
  const std::string bad = (env.home / "Documents").string() + std::string("/\0a.txt", 7);
  EXPECT_EQ(open("open_path", {{"path", bad}}).error, "Not allowed to open path: the path holds a control character");
  EXPECT_EQ(open("open_path", {{"path", env.home.string() + "/\0x"}}).error.find("Not allowed"), 0u);
  EXPECT_TRUE(opened.empty());
}

TEST_F(OpenerServiceTest, APathIsHandedOnAsTheScopeDecidedIt) {
  pennova::test::write_file(env.home / "Documents/real.pdf", "r");
  std::filesystem::create_symlink(env.home / "Documents/real.pdf", env.home / "Documents/alias.pdf");
  ASSERT_TRUE(open("open_path", {{"path", (env.home / "Documents/alias.pdf").string()}}).ok);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].first, (env.home / "Documents/real.pdf").string());
}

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
  EXPECT_EQ(open("open_path", {{"path", missing.string()}}).error,
            "failed to open " + missing.string() + ": no such file");
  launch_error = "No application is registered as handling this file";
  EXPECT_EQ(open("open_url", {{"url", "https://example.com"}}).error, *launch_error);
}

}  // namespace opener_service_test
