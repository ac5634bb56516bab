/*
 * Drives the window and webview services by command name and JSON arguments against a fake set of
 * windows, and checks the results, the error texts and what reached the fake. WindowService acts
 * on existing windows, named by a label or taken from the caller, while WebviewService creates new
 * ones. Both share one FakeWindows, so a window made through one is visible to the other's
 * lookups. The parameterised tests cover refused labels and addresses and malformed options, and
 * each also checks that nothing was created.
 */
#include "shell/core/window_service.hpp"

#include <gtest/gtest.h>

#include <map>

#include "services_support.hpp"

namespace window_service_test {

using namespace pennova::shell;
using pennova::fail;
using pennova::Result;
using pennova::test::call_service;

// Windows as plain records, with a log of what was done to them.
class FakeWindows : public WindowControl {
 public:
  // A key means that the window exists; its value says whether it is shown. Tests add entries
  // directly to set up further windows.
  std::map<std::string, bool> visible{{"main", true}};
  std::vector<std::string> log;
  std::vector<NewWindowRequest> created;

  std::vector<std::string> labels() const override {
    std::vector<std::string> out;
    for (const auto& [label, _] : visible) out.push_back(label);
    return out;
  }
  bool exists(const std::string& label) const override { return visible.count(label) > 0; }
  // Logs the action and reports success, so the log shows both which calls got through and their
  // order.
  Result<void> record(const std::string& what, const std::string& label) {
    log.push_back(what + " " + label);
    return {};
  }
  Result<void> show(const std::string& l) override { return record("show", l); }
  Result<void> hide(const std::string& l) override { return record("hide", l); }
  // Unlike destroy(), this only logs and leaves the window in the map, so a destroy of the same
  // label can follow a close.
  Result<void> close(const std::string& l) override { return record("close", l); }
  Result<void> destroy(const std::string& l) override {
    visible.erase(l);
    return record("destroy", l);
  }
  Result<void> focus(const std::string& l) override { return record("focus", l); }
  // The flag is folded into the logged word, so one string comparison checks both the target and
  // the value.
  Result<void> set_always_on_top(const std::string& l, bool on) override { return record(on ? "top" : "untop", l); }
  Result<void> set_visible_on_all_workspaces(const std::string& l, bool on) override {
    return record(on ? "sticky" : "unsticky", l);
  }
  // Fails on purpose, to show that an error from the window layer reaches the caller unchanged.
  Result<void> start_dragging(const std::string&) override { return fail("no pointer press to drag with"); }
  Result<void> toggle_maximize(const std::string& l) override { return record("maximize", l); }
  Result<std::pair<int, int>> outer_position(const std::string&) override { return std::make_pair(10, 20); }
  std::optional<MonitorInfo> current_monitor(const std::string&) override { return monitor(); }
  std::optional<MonitorInfo> primary_monitor() override { return std::nullopt; }
  // The same monitor twice: only the length of the list is checked.
  std::vector<MonitorInfo> monitors() override { return {monitor(), monitor()}; }
  Result<void> create(const NewWindowRequest& r) override {
    created.push_back(r);
    // Registering the label here makes exists() true afterwards, which the duplicate check in the
    // creation test relies on.
    visible[r.label] = r.visible;
    return {};
  }
  bool state(const std::string& label, State which) override {
    if (which == State::AlwaysOnTopSupported) return always_on_top_supported;
    // Visible comes from the map, and at() throws for an unknown label. AlwaysOnTop is true and
    // the remaining states are false, which is why is_maximized answers false below.
    return which == State::Visible ? visible.at(label) : which == State::AlwaysOnTop;
  }
  // When switched off, is_always_on_top has to answer null, meaning unknown, even though state()
  // would still say true.
  bool always_on_top_supported = true;
  double scale_factor(const std::string&) override { return 2; }
  // Name, scale, position and size, then the work area: it starts 64 down, which leaves 2160 - 64
  // = 2096 of the height.
  static MonitorInfo monitor() { return {"HDMI-1", 2, 0, 0, 3840, 2160, 0, 64, 3840, 2096}; }
};

class WindowServiceTest : public ::testing::Test {
 protected:
  // Declared before the services because both are built with it; members are constructed in this
  // order and destroyed in reverse.
  FakeWindows windows;
  WindowService window{windows};
  WebviewService webview{windows};
};

TEST_F(WindowServiceTest, CommandsActOnTheNamedWindowOrTheCaller) {
  windows.visible["focused-k3"] = true;
  EXPECT_TRUE(call_service(window, "hide", {{"label", "focused-k3"}}).ok);
  EXPECT_TRUE(call_service(window, "show", json::object()).ok);  // the caller: main
  EXPECT_TRUE(call_service(window, "set_focus", {{"label", "focused-k3"}}).ok);
  EXPECT_TRUE(call_service(window, "set_always_on_top", {{"label", "focused-k3"}, {"value", true}}).ok);
  EXPECT_TRUE(call_service(window, "set_visible_on_all_workspaces", {{"label", "focused-k3"}, {"value", false}}).ok);
  EXPECT_TRUE(call_service(window, "close", {{"label", "focused-k3"}}).ok);
  EXPECT_TRUE(call_service(window, "destroy", {{"label", "focused-k3"}}).ok);
  // One entry per command, in call order. "show main" proves that a call without a label fell back
  // to the calling window.
  EXPECT_EQ(windows.log, (std::vector<std::string>{"hide focused-k3", "show main", "focus focused-k3", "top focused-k3",
                                                   "unsticky focused-k3", "close focused-k3", "destroy focused-k3"}));
  // The destroy above removed the label, so the service now refuses it by name.
  EXPECT_EQ(call_service(window, "show", {{"label", "focused-k3"}}).error, "window not found: focused-k3");
  // A missing value and one of the wrong type get different messages; the text "on" is not
  // accepted as true.
  EXPECT_EQ(call_service(window, "set_always_on_top", {{"label", "main"}}).error,
            "invalid args `value` for command `set_always_on_top`: missing required key value");
  EXPECT_EQ(call_service(window, "set_visible_on_all_workspaces", {{"label", "main"}, {"value", "on"}}).error,
            "invalid args `value` for command `set_visible_on_all_workspaces`: expected true or false");
  EXPECT_EQ(call_service(window, "start_dragging", json::object()).error, "no pointer press to drag with");
}

TEST_F(WindowServiceTest, PositionsMonitorsAndLabels) {
  EXPECT_EQ(call_service(window, "outer_position", json::object()).value, json::parse(R"({"x":10,"y":20})"));
  EXPECT_EQ(call_service(window, "current_monitor", json::object()).value,
            json::parse(R"({"name":"HDMI-1","scaleFactor":2.0,"position":{"x":0,"y":0},
                            "size":{"width":3840,"height":2160},
                            "workArea":{"position":{"x":0,"y":64},"size":{"width":3840,"height":2096}}})"));
  // The fake has no primary monitor, and that is an answer of null, not an error.
  EXPECT_TRUE(call_service(window, "primary_monitor", json::object()).value.is_null());
  EXPECT_EQ(call_service(window, "available_monitors", json::object()).value.size(), 2u);
  EXPECT_EQ(call_service(window, "get_all_windows", json::object()).value, json::array({"main"}));
  EXPECT_EQ(call_service(window, "is_visible", json::object()).value, true);
  EXPECT_EQ(call_service(window, "is_always_on_top", json::object()).value, true);
  windows.always_on_top_supported = false;
  EXPECT_TRUE(call_service(window, "is_always_on_top", json::object()).value.is_null());
  EXPECT_EQ(call_service(window, "is_maximized", json::object()).value, false);
  EXPECT_EQ(call_service(window, "scale_factor", json::object()).value, 2.0);
  // has_command tells whether a name is handled at all, without running it.
  EXPECT_FALSE(window.has_command("set_size"));
  EXPECT_TRUE(window.has_command("internal_toggle_maximize"));
}

TEST_F(WindowServiceTest, CreatesAFocusedWindowOnAnApplicationRoute) {
  auto r = call_service(webview, "create_webview_window",
                        {{"options",
                          {{"label", "focused-x"},
                           {"url", "/focused/x?orgId=org-1"},
                           {"title", "Note"},
                           {"width", 420},
                           {"height", 560},
                           {"minWidth", 320},
                           {"titleBarStyle", "overlay"},
                           {"trafficLightPosition", {{"x", 14}, {"y", 20}}},
                           {"transparent", true},
                           {"x", 100},
                           {"y", 80}}}});
  // An assertion that stops the test, like the next one, because created[0] below is valid only if
  // the creation went through.
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(windows.created.size(), 1u);
  const auto& c = windows.created[0];
  EXPECT_EQ(c.label, "focused-x");
  EXPECT_EQ(c.url, "/focused/x?orgId=org-1");
  EXPECT_EQ(c.width, 420);
  // The options arrive in camel case and in nested form: minWidth becomes min_width, the style
  // "overlay" becomes a flag, the x of trafficLightPosition becomes controls_x, and the loose x
  // and y become one pair.
  EXPECT_EQ(c.min_width, 320);
  EXPECT_TRUE(c.overlay_title_bar);
  EXPECT_EQ(c.controls_x, 14);
  EXPECT_TRUE(c.transparent);
  EXPECT_EQ(c.position, std::make_pair(100, 80));

  // The first call left "focused-x" among the fake's windows, so the same label is now taken.
  r = call_service(webview, "create_webview_window", {{"options", {{"label", "focused-x"}, {"url", "/focused/x"}}}});
  EXPECT_EQ(r.error, "a window with label focused-x already exists");
}

// One label and address pair with the full error text expected for it.
struct Refused {
  const char* label;
  const char* url;
  const char* error;
};

class CreateRefusals : public WindowServiceTest, public ::testing::WithParamInterface<Refused> {};

TEST_P(CreateRefusals, AreRefused) {
  auto r = call_service(webview, "create_webview_window",
                        {{"options", {{"label", GetParam().label}, {"url", GetParam().url}}}});
  EXPECT_EQ(r.error, GetParam().error);
  EXPECT_TRUE(windows.created.empty());
}

// The first four cases fail on the label: the prefix is matched by case and a space is not
// allowed. "main" exists in the fake, yet the error is about its form, so that check comes before
// the one for duplicates. The others fail on the address: "//example.com/x" starts with a slash
// but names another host, and an empty address is no page either.
INSTANTIATE_TEST_SUITE_P(
    Cases, CreateRefusals,
    ::testing::Values(Refused{"main", "/", "only focused windows can be created, not main"},
                      Refused{"settings", "/", "only focused windows can be created, not settings"},
                      Refused{"Focused-x", "/focused/x", "only focused windows can be created, not Focused-x"},
                      Refused{"focused-a b", "/focused/x", "only focused windows can be created, not focused-a b"},
                      Refused{"focused-x", "https://example.com/",
                              "a focused window shows a page of the application, not https://example.com/"},
                      Refused{"focused-x", "//example.com/x",
                              "a focused window shows a page of the application, not //example.com/x"},
                      Refused{"focused-x", "file:///etc/passwd",
                              "a focused window shows a page of the application, not file:///etc/passwd"},
                      Refused{"focused-x", "javascript:alert(1)",
                              "a focused window shows a page of the application, not javascript:alert(1)"},
                      Refused{"focused-x", "", "a focused window shows a page of the application, not "}));

// `options` is JSON text, so a case can hold a value of the wrong type or no object at all.
// `error` starts at the option's name, since the test puts the common opening in front.
struct BadOptions {
  const char* options;
  const char* error;
};

class CreateBadOptions : public WindowServiceTest, public ::testing::WithParamInterface<BadOptions> {};

TEST_P(CreateBadOptions, NameTheOption) {
  const auto r = call_service(webview, "create_webview_window", {{"options", json::parse(GetParam().options)}});
  EXPECT_EQ(r.error, std::string("invalid args `") + GetParam().error);
  EXPECT_TRUE(windows.created.empty());
}

// A bare string in place of an object is reported as a missing label. Sizes are bounded on both
// sides, as 1e9 and -1 show, and a position with x alone is refused instead of having its y filled
// in.
INSTANTIATE_TEST_SUITE_P(
    Cases, CreateBadOptions,
    ::testing::Values(
        BadOptions{R"({"url": "/"})", "label` for command `create_webview_window`: missing required key label"},
        BadOptions{R"("focused-x")", "label` for command `create_webview_window`: missing required key label"},
        BadOptions{R"({"label": "focused-x", "url": "/", "width": 1e9})",
                   "width` for command `create_webview_window`: out of range"},
        BadOptions{R"({"label": "focused-x", "url": "/", "minHeight": -1})",
                   "minHeight` for command `create_webview_window`: out of range"},
        BadOptions{R"({"label": "focused-x", "url": "/", "resizable": "no"})",
                   "resizable` for command `create_webview_window`: expected true or false"},
        BadOptions{R"({"label": "focused-x", "url": "/", "trafficLightPosition": {"x": 1}})",
                   "trafficLightPosition` for command `create_webview_window`: expected {x, y}"},
        BadOptions{R"({"label": "focused-x", "url": 5})",
                   "url` for command `create_webview_window`: expected a text"}));

}  // namespace window_service_test
