/*
 * Checks the path of a command from a page to its answer. The bridge tests send an IncomingCall
 * through Bridge::handle, which passes an admitted plugin command to its service and an
 * application command to its handler, on the calling thread or a worker, and answers through a
 * responder. RecordingService keeps the calls it gets, so a test can see that a refused one did
 * not arrive. The other tests use the parts without the bridge: command metadata, event delivery,
 * deep links and argument parsing.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app_metadata/app_metadata.hpp"
#include "lib/app_commands.hpp"
#include "shell/core/bridge.hpp"
#include "shell/core/command_args.hpp"
#include "shell/core/typed_args.hpp"
#include "shell/core/deep_link.hpp"
#include "shell/core/event_bus.hpp"

namespace bridge_test {

using namespace pennova::shell;

// A service that records its calls and answers with its command name.
class RecordingService final : public Service {
 public:
  explicit RecordingService(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  // With only two commands known, a test can tell a command the service lacks from one the
  // permission table refuses.
  bool has_command(std::string_view c) const override { return c == "select" || c == "start_dragging"; }
  void call(ServiceCall call, Responder respond) override {
    calls.push_back(call);
    respond(Response::success(call.command));
  }
  std::vector<ServiceCall> calls;

 private:
  std::string name_;
};

// Members are built in the order written and destroyed in reverse. The bridge is given the table,
// the services, the commands and the workers, so it must stay below them.
struct BridgeFixture : ::testing::Test {
  GuardedPermissionTable table{PermissionTable::embedded()};
  ServiceRegistry services;
  AppCommandTable commands;
  WorkerPool workers{2};
  Bridge bridge{table, services, commands, workers};
  std::shared_ptr<RecordingService> sql = std::make_shared<RecordingService>("sql");
  std::shared_ptr<RecordingService> window = std::make_shared<RecordingService>("window");

  void SetUp() override {
    services.add(sql);
    services.add(window);
  }

  Response call(std::string name, json args = json::object(), std::string label = "main") {
    IncomingCall c;
    c.name = std::move(name);
    c.args = std::move(args);
    c.origin = CallOrigin{label, label, true, "pennova-app://localhost/index.html"};
    std::promise<Response> answer;
    auto future = answer.get_future();
    // The responder holds answer by reference, which works because future.get() waits in this
    // function until it has run. A second answer would throw from set_value, and a call left
    // without one would hang the test.
    bridge.handle(std::move(c), [&answer](Response r) { answer.set_value(std::move(r)); });
    return future.get();
  }
};

TEST_F(BridgeFixture, AdmittedServiceCallsReachTheServiceWithTheirGrants) {
  const Response r = call("plugin:sql|select", {{"db", "sqlite:notes.db"}}, "focused-k3");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, "select");
  ASSERT_EQ(sql->calls.size(), 1u);
  EXPECT_EQ(sql->calls[0].args["db"], "sqlite:notes.db");
  EXPECT_EQ(sql->calls[0].origin.window_label, "focused-k3");
  EXPECT_EQ(sql->calls[0].grants.size(), 1u);
}

struct RefusalCase {
  const char* name;
  const char* label;
  const char* error;
};

class BridgeRefusals : public BridgeFixture, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(BridgeRefusals, AnswerTheShellsText) {
  const Response r = call(GetParam().name, json::object(), GetParam().label);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, GetParam().error);
  EXPECT_TRUE(sql->calls.empty());
}

// Labels match whole and by case, so Main and main-2 are refused. set_size is refused by the table
// although the recording service lacks it too, so the table is asked before the service's own
// commands. A plugin command that is not found is named without its prefix. The fixture registers
// no application command, so those names are answered as not found.
INSTANTIATE_TEST_SUITE_P(
    Texts, BridgeRefusals,
    ::testing::Values(RefusalCase{"plugin:sql|select", "Main", "Command plugin:sql|select not allowed by ACL"},
                      RefusalCase{"plugin:sql|select", "settings", "Command plugin:sql|select not allowed by ACL"},
                      RefusalCase{"plugin:sql|select", "main-2", "Command plugin:sql|select not allowed by ACL"},
                      RefusalCase{"plugin:window|set_size", "main",
                                  "Command plugin:window|set_size not allowed by ACL"},
                      RefusalCase{"plugin:tray|new", "main", "Command new not found"},
                      RefusalCase{"plugin:sql|close", "main", "Command close not found"},
                      RefusalCase{"GET_APP_METADATA", "main", "Command GET_APP_METADATA not found"},
                      RefusalCase{"get_app_metadata", "settings", "Command get_app_metadata not found"}));

TEST_F(BridgeFixture, StartDraggingPassesTheTable) { EXPECT_TRUE(call("plugin:window|start_dragging").ok); }

TEST_F(BridgeFixture, ApplicationCommandsReadArgumentsAndNeverThrowAcrossTheBridge) {
  // read_arg returns the value or the complete error text, which names command and key; the
  // handler only passes it on. Keys it does not ask for, like other, are ignored.
  commands.add(AppCommand{"set_refresh_token", CommandThread::Main, [](const json& args, const CommandEnv&) {
                            auto token = read_arg<std::string>("set_refresh_token", args, "token");
                            return token ? Response::success(*token) : Response::failure(token.error());
                          }});
  // The bridge must turn the exception into a failure carrying its what() text. Let through, it
  // would escape from handle() and no answer would come.
  commands.add(AppCommand{"explode", CommandThread::Main,
                          [](const json&, const CommandEnv&) -> Response { throw std::runtime_error("boom"); }});
  EXPECT_EQ(call("set_refresh_token", {{"token", "t1"}, {"other", 1}}).value, "t1");
  EXPECT_EQ(call("set_refresh_token").error,
            "invalid args `token` for command `set_refresh_token`: missing required key token");
  EXPECT_EQ(call("set_refresh_token", {{"token", 5}}).error,
            "invalid args `token` for command `set_refresh_token`: expected a text");
  EXPECT_EQ(call("explode").error, "boom");
}

TEST_F(BridgeFixture, WorkerCommandsDoNotHoldTheCallingThread) {
  std::promise<void> release;
  auto released = release.get_future().share();
  // The command waits for release, which is set only further down. Were it run on the calling
  // thread, handle() would not return and the test would hang. The future is shared so that the
  // handler stays copyable.
  commands.add(AppCommand{"slow", CommandThread::Worker, [released](const json&, const CommandEnv&) {
                            released.wait();
                            return Response::success(std::hash<std::thread::id>{}(std::this_thread::get_id()));
                          }});
  IncomingCall c;
  c.name = "slow";
  c.origin = CallOrigin{"main", "main", true, ""};
  std::promise<Response> answer;
  bridge.handle(std::move(c), [&answer](Response r) { answer.set_value(std::move(r)); });
  // handle() came back before the command finished.
  auto future = answer.get_future();
  EXPECT_EQ(future.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  release.set_value();
  const Response r = future.get();
  ASSERT_TRUE(r.ok);
  EXPECT_NE(r.value.get<std::size_t>(), std::hash<std::thread::id>{}(std::this_thread::get_id()));
}

TEST(AppCommands, TableAnswersMetadataWithKeysInOrder) {
  auto ctx = std::make_unique<pennova::AppContext>();
  ctx->package = pennova::PackageInfo::parse("Pennova", "0.1.21");
  AppCommandTable table;
  pennova::register_app_commands(table, pennova::CommandWiring{*ctx});
  const AppCommand* command = table.find("get_app_metadata");
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(table.find("Get_App_Metadata"), nullptr);
  const Response r = command->run(json{{"unrelated", true}}, CommandEnv{});
  // buildNumber sorts before version, so a JSON object with sorted keys would give the other
  // order. It is null because the context was given no bundle version.
  EXPECT_EQ(r.value.dump(), R"({"version":"0.1.21","buildNumber":null})");
}

TEST(AppMetadata, BundleVersionIsCopiedUnchanged) {
  const auto package = pennova::PackageInfo::parse("Pennova", "1.2.3-beta.1+exp");
  EXPECT_EQ(pennova::app_metadata::get_app_metadata(package, std::string(" 42 ")).dump(),
            R"({"version":"1.2.3-beta.1+exp","buildNumber":" 42 "})");
}

TEST(EventBus, DeliversToEveryListeningWebViewUntilUnlistened) {
  EventBus bus;
  std::vector<std::pair<std::string, json>> delivered;
  EventService events(bus, [&](const EventDelivery& to, std::string_view, const json& payload) {
    delivered.emplace_back(to.webview_label, payload);
  });
  auto call = [&](std::string command, json args, std::string label) {
    ServiceCall c;
    c.command = std::move(command);
    c.args = std::move(args);
    c.origin.webview_label = label;
    c.origin.window_label = label;
    Response out;
    // The answer is returned as soon as the call comes back, so the service has to respond before
    // that; a later response would write to a variable that is gone.
    events.call(std::move(c), [&](Response r) { out = std::move(r); });
    return out;
  };
  EXPECT_TRUE(call("listen", {{"event", "notes-sync"}, {"handler", 1}}, "main").ok);
  EXPECT_TRUE(call("listen", {{"event", "notes-sync"}, {"handler", 7}}, "focused-a").ok);
  EXPECT_TRUE(call("emit", {{"event", "notes-sync"}, {"payload", {{"id", 1}}}}, "main").ok);
  ASSERT_EQ(delivered.size(), 2u);  // the sender's own window included
  // main listened first, yet focused-a is served first: delivery does not follow the order of
  // listening.
  EXPECT_EQ(delivered[0].first, "focused-a");
  EXPECT_EQ(delivered[1].first, "main");
  delivered.clear();
  EXPECT_TRUE(call("emit_to", {{"event", "notes-sync"}, {"target", "main"}}, "focused-a").ok);
  ASSERT_EQ(delivered.size(), 1u);
  delivered.clear();
  EXPECT_TRUE(call("unlisten", {{"event", "notes-sync"}, {"eventId", 7}}, "focused-a").ok);
  events.emit("notes-sync", nullptr);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].first, "main");
  // Forgetting a web view drops its listeners without an unlisten call, so the next event has
  // nobody to reach.
  bus.forget_webview("main");
  delivered.clear();
  events.emit("notes-sync", nullptr);
  EXPECT_TRUE(delivered.empty());
  EXPECT_FALSE(call("emit", {{"event", "bad name!"}}, "main").ok);
}

struct EventRefusal {
  const char* command;
  const char* args;
  const char* error;
};

class EventRefusals : public ::testing::TestWithParam<EventRefusal> {};

TEST_P(EventRefusals, NameTheCommandAndTheKey) {
  EventBus bus;
  EventService events(bus, [](const EventDelivery&, std::string_view, const json&) {
    ADD_FAILURE() << "a refused call delivered an event";
  });
  ServiceCall c;
  c.command = GetParam().command;
  c.args = json::parse(GetParam().args);
  c.origin.webview_label = c.origin.window_label = "main";
  // A listener for x exists, so an event sent in spite of a refusal would reach the callback above
  // and fail the test.
  bus.listen("main", "x", 1);
  Response out;
  events.call(std::move(c), [&](Response r) { out = std::move(r); });
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.error, GetParam().error);
}

// Handler ids must be whole and not negative, so -1 and 1.5 get the same text. A target may be a
// plain label, but an object without a label, or a number, is refused instead of being treated as
// a send to everyone.
INSTANTIATE_TEST_SUITE_P(
    Cases, EventRefusals,
    ::testing::Values(
        EventRefusal{"listen", R"({"event": "x"})",
                     "invalid args `handler` for command `listen`: missing required key handler"},
        EventRefusal{"listen", R"({"event": "x", "handler": -1})",
                     "invalid args `handler` for command `listen`: expected a whole number, 0 or more"},
        EventRefusal{"unlisten", R"({"event": "x", "eventId": 1.5})",
                     "invalid args `eventId` for command `unlisten`: expected a whole number, 0 or more"},
        EventRefusal{"emit", R"({"payload": 1})",
                     "invalid args `event` for command `emit`: missing required key event"},
        EventRefusal{"emit", R"({"event": "bad name!"})",
                     "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`; got \"bad name!\""},
        EventRefusal{"emit_to", R"({"event": "x", "target": {"name": "main"}})",
                     "invalid args `target` for command `emit_to`: expected a label"},
        EventRefusal{"emit_to", R"({"event": "x", "target": 3})",
                     "invalid args `target` for command `emit_to`: expected a label"}));

TEST(DeepLinks, OnlyTheConfiguredSchemeIsTakenAndAnnounced) {
  std::vector<json> emitted;
  DeepLinkService links({"pennova"}, [&](std::string_view event, const json& payload) {
    EXPECT_EQ(event, "deep-link://new-url");
    emitted.push_back(payload);
  });
  Response current;
  links.call(ServiceCall{}, [&](Response r) { current = std::move(r); });
  EXPECT_TRUE(current.value.is_null());
  // The scheme is compared whole, so pennovax does not pass as pennova. With nothing taken, no
  // event is sent.
  EXPECT_TRUE(links.receive({"https://example.com/", "file:///etc/passwd", "pennovax://a"}).empty());
  EXPECT_TRUE(emitted.empty());
  // The scheme matches without regard to case, but the link is passed on as written. The foreign
  // link in the same batch is dropped without affecting the other, and the taken one stays
  // available to later calls.
  const auto taken = links.receive({"PENNOVA://oauth/callback?code=c&state=s", "https://x"});
  ASSERT_EQ(taken.size(), 1u);
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0], json({"PENNOVA://oauth/callback?code=c&state=s"}));
  links.call(ServiceCall{}, [&](Response r) { current = std::move(r); });
  EXPECT_EQ(current.value, json({"PENNOVA://oauth/callback?code=c&state=s"}));
  EXPECT_EQ(uri_scheme("mailto:a@b"), "mailto");
  EXPECT_EQ(uri_scheme("/abs/path"), "");
  // A scheme has to start with a letter, and text without a scheme gives an empty string rather
  // than an error.
  EXPECT_EQ(uri_scheme("1http://x"), "");
}

TEST(CallArguments, ObjectsWithoutRepeatedKeysOnly) {
  // A key may occur again only in a different object: here a stands at the top, in payload and in
  // payload.b, and x in two array elements. A repeat within one object is refused, also in a
  // nested one and even with equal values, as in {"a": 1, "a": 1}.
  const auto ok = parse_call_arguments("c", R"({"payload": {"a": 1, "b": {"a": 2}}, "a": [{"x": 1}, {"x": 2}]})");
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ((*ok)["payload"]["b"]["a"], 2);
  for (const auto& [text, expected] : std::vector<std::pair<const char*, const char*>>{
           {R"({"payload": {"title": "a", "title": "b"}})",
            "invalid args `title` for command `c`: the key is given twice"},
           {R"({"a": 1, "a": 1})", "invalid args `a` for command `c`: the key is given twice"},
           {R"([1, 2])", "invalid args for command `c`: the arguments are not a JSON object"},
           {R"({"a": )", "invalid args for command `c`: the arguments are not a JSON object"}}) {
    const auto parsed = parse_call_arguments("c", text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_EQ(parsed.error(), expected);
  }
}

}  // namespace bridge_test
