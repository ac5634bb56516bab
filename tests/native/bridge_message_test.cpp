/*
 * Checks how a message from a page becomes a command call. call_from_message gets the expected
 * token, the window label and the page address beside the message, refuses a sender that fails on
 * one of them, and otherwise parses the arguments and decodes the body. Window and page are passed
 * apart from the message, so the call's origin does not rest on what the message claims. The
 * message() helper gives an admissible message, which a test then changes in one part.
 */
#include <gtest/gtest.h>

#include "shell/core/bridge_message.hpp"

namespace pennova::shell {
namespace bridge_message_test {

constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kPage = "pennova-app://localhost/";

BridgeMessage message(std::string command, std::string args = "{}") {
  return BridgeMessage{std::move(command), std::string(kToken), std::move(args), std::nullopt};
}

TEST(BridgeMessage, BecomesACallFromItsWindowAndPage) {
  BridgeMessage m = message("plugin:fs|write_file", R"({"path":"/tmp/a","n":2})");
  m.body_base64 = "aGVsbG8Ad29ybGQ=";  // "hello\0world"
  const auto call = call_from_message(m, kToken, "focused-k3", kPage + "focused/k3");
  ASSERT_TRUE(call.ok()) << call.error();
  EXPECT_EQ(call->name, "plugin:fs|write_file");
  EXPECT_EQ(call->args, json::parse(R"({"path":"/tmp/a","n":2})"));
  ASSERT_TRUE(call->body.has_value());
  // The length is given because the text contains a zero byte; without it the string would end
  // after hello.
  EXPECT_EQ(*call->body, std::string("hello\0world", 11));
  EXPECT_EQ(call->origin.window_label, "focused-k3");
  EXPECT_EQ(call->origin.webview_label, "focused-k3");
  EXPECT_TRUE(call->origin.local);
  EXPECT_EQ(call->origin.url, kPage + "focused/k3");
}

TEST(BridgeMessage, WithoutABodyTheCallHasNone) {
  const auto call = call_from_message(message("get_state"), kToken, "main", kPage);
  ASSERT_TRUE(call.ok()) << call.error();
  EXPECT_FALSE(call->body.has_value());
  EXPECT_TRUE(call->args.empty());
}

TEST(BridgeMessage, ABodyThatIsNotBase64IsRefusedNotGuessedAt) {
  BridgeMessage m = message("plugin:fs|write_file", R"({"path":"/tmp/a"})");
  m.body_base64 = "aGVsbG8*d29ybGQ=";
  const auto call = call_from_message(m, kToken, "main", kPage);
  ASSERT_FALSE(call.ok());
  EXPECT_EQ(call.error(), "The request body is not valid base64.");
}

struct Refused {
  const char* name;
  std::string token;
  std::string label;
  std::string page;
};

class RefusedMessages : public testing::TestWithParam<Refused> {};

TEST_P(RefusedMessages, AreAnsweredWithTheRefusalAndNoCall) {
  const Refused r = GetParam();
  BridgeMessage m = message("plugin:sql|execute");
  m.token = r.token;
  const auto call = call_from_message(m, kToken, r.label, r.page);
  ASSERT_FALSE(call.ok());
  EXPECT_EQ(call.error(), "Command plugin:sql|execute not allowed from this page");
}

// Each case spoils one thing. WrongToken has the full 48 characters and ShortToken is a true
// prefix of 10, so neither the right length nor a matching start is enough. The same text answers
// them all and does not tell which check failed.
INSTANTIATE_TEST_SUITE_P(Senders, RefusedMessages,
                         testing::Values(Refused{"NoToken", "", "main", kPage},
                                         Refused{"WrongToken", std::string(kToken.size(), 'x'), "main", kPage},
                                         Refused{"ShortToken", std::string(kToken.substr(0, 10)), "main", kPage},
                                         Refused{"OtherWindow", std::string(kToken), "settings", kPage},
                                         Refused{"OtherPage", std::string(kToken), "main", "https://example.com/"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BridgeMessage, BadArgumentsAreAnsweredWithTheirProblem) {
  // An array, broken JSON and a repeated key. The last would pass a parser that simply keeps one
  // of the two values, but is refused here.
  for (const char* args : {"[1]", "{not json", R"({"a": 1, "a": 2})"}) {
    const auto call = call_from_message(message("get_state", args), kToken, "main", kPage);
    ASSERT_FALSE(call.ok()) << args;
    EXPECT_EQ(call.error().rfind("invalid args ", 0), 0u) << call.error();
  }
}

TEST(BridgeMessage, TokensMatchOnlyWhenEqual) {
  EXPECT_TRUE(token_matches(kToken, kToken));
  EXPECT_FALSE(token_matches("", kToken));
  EXPECT_FALSE(token_matches("", ""));  // a run always has a token
  EXPECT_FALSE(token_matches(std::string(kToken) + "0", kToken));
}

}  // namespace bridge_message_test
}  // namespace pennova::shell
