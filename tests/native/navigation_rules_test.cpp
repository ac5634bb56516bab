#include <gtest/gtest.h>

#include "shell/core/navigation_rules.hpp"

namespace pennova::shell {
namespace navigation_rules_test {

constexpr NavigationVerdict kAllow{true, false};
constexpr NavigationVerdict kStop{false, false};
constexpr NavigationVerdict kHandOver{false, true};

struct NavigationCase {
  const char* uri;
  bool sent_by_user;
  NavigationVerdict verdict;
};

class Navigations : public testing::TestWithParam<NavigationCase> {};

TEST_P(Navigations, AreLetThroughStoppedOrHandedToTheOpener) {
  const NavigationCase c = GetParam();
  EXPECT_EQ(decide_navigation(c.uri, c.sent_by_user), c.verdict) << c.uri << " by user: " << c.sent_by_user;
}

INSTANTIATE_TEST_SUITE_P(Uris, Navigations,
                         testing::Values(NavigationCase{"pennova-app://localhost/index.html", true, kAllow},
                                         NavigationCase{"pennova-app://localhost/focused/abc?orgId=x", false, kAllow},
                                         NavigationCase{"about:blank", false, kAllow},
                                         NavigationCase{"data:text/html,hi", true, kAllow},
                                         NavigationCase{"blob:pennova-app://localhost/1234", false, kAllow},
                                         // A script's http(s) load is decided on its answer.
                                         NavigationCase{"https://example.com/", false, kAllow},
                                         // A click or a form send never reaches the server from the window.
                                         NavigationCase{"https://example.com/", true, kHandOver},
                                         NavigationCase{"HTTP://example.com/form", true, kHandOver},
                                         NavigationCase{"mailto:someone@example.com", false, kHandOver},
                                         NavigationCase{"tel:+441234", true, kHandOver},
                                         // Another host on the application's scheme, or files, are no pages of it.
                                         NavigationCase{"pennova-app://elsewhere/index.html", false, kStop},
                                         NavigationCase{"file:///etc/passwd", true, kStop},
                                         NavigationCase{"javascript:alert(1)", true, kStop},
                                         NavigationCase{"", false, kStop}));

struct ResponseCase {
  const char* uri;
  bool main_frame;
  NavigationVerdict verdict;
};

class Responses : public testing::TestWithParam<ResponseCase> {};

TEST_P(Responses, OnlyTheApplicationsPagesAreShownInTheMainFrame) {
  const ResponseCase c = GetParam();
  EXPECT_EQ(decide_response(c.uri, c.main_frame), c.verdict) << c.uri;
}

INSTANTIATE_TEST_SUITE_P(Uris, Responses,
                         testing::Values(ResponseCase{"pennova-app://localhost/index.html", true, kAllow},
                                         ResponseCase{"https://example.com/embed", false, kAllow},
                                         ResponseCase{"https://example.com/", true, kHandOver},
                                         ResponseCase{"file:///tmp/x.html", true, kStop}));

TEST(NavigationRules, NewWindowsAndStoppedLoadsNeverStayInTheWindow) {
  for (auto decide : {decide_new_window, decide_stopped_load}) {
    EXPECT_EQ(decide("https://example.com/"), kHandOver);
    EXPECT_EQ(decide("mailto:a@example.com"), kHandOver);
    EXPECT_EQ(decide("pennova-app://localhost/index.html"), kStop);
    EXPECT_EQ(decide("about:blank"), kStop);
  }
}

TEST(NavigationRules, ATopLevelPageOutsideTheApplicationGoesBackToTheStartPage) {
  EXPECT_FALSE(must_return_to_start("pennova-app://localhost/index.html"));
  for (const char* uri :
       {"", "about:blank", "data:text/html,x", "blob:pennova-app://localhost/1", "https://example.com/"}) {
    EXPECT_TRUE(must_return_to_start(uri)) << uri;
  }
}

}  // namespace navigation_rules_test
}  // namespace pennova::shell
