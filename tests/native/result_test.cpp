/*
 * Exercises Result, which holds either a value or a reason, through two small callers and some
 * direct constructions. parse_port produces values and failures, check_unprivileged passes a
 * failure on and adds a rule, and one table sends each input through both. The other tests cover a
 * move-only value, Result<void>, and texts as values, where only fail marks a reason.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace result_test {

using pennova::fail;
using pennova::Result;

// A small reader in the style of the core's functions: a value or a reason.
Result<int> parse_port(std::string_view text) {
  if (text.empty()) return fail("the port is empty");
  int port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return fail("the port holds a non-digit: " + std::string(text));
    port = port * 10 + (c - '0');
    // Checked after each digit, so port enters the next step at 65535 or less and reaches at most
    // 655359, well inside an int, however long the text is. The first fault met is the one
    // reported: 70000x would be called above 65535.
    if (port > 65535) return fail("the port is above 65535");
  }
  return port;
}

// Passes a failure on unchanged and checks a further rule on success.
Result<void> check_unprivileged(std::string_view text) {
  auto port = parse_port(text);
  // Moving the reason out lets it travel from a Result<int> into a Result<void> with its text
  // unchanged.
  if (!port) return std::move(port).take_error();
  // 1024 is the lowest port that passes. 0 parses without complaint and is refused only here.
  if (*port < 1024) return fail("the port is privileged");
  return {};
}

struct PortCase {
  std::string_view text;
  std::optional<int> port;  // the value when it parses
  std::string parse_error;  // the reason otherwise
  std::string check_error;  // what check_unprivileged says; empty when it passes
};

class ResultTable : public testing::TestWithParam<PortCase> {};

TEST_P(ResultTable, CarriesTheValueOrTheReasonThroughEachCaller) {
  const auto& c = GetParam();
  const auto parsed = parse_port(c.text);
  ASSERT_EQ(parsed.ok(), c.port.has_value()) << c.text;
  EXPECT_EQ(static_cast<bool>(parsed), parsed.ok());
  if (c.port) {
    EXPECT_EQ(parsed.value(), *c.port);
    EXPECT_EQ(*parsed, *c.port);
  } else {
    EXPECT_EQ(parsed.error(), c.parse_error);
    // Reading the value of a failure throws, so a caller has to test the result first or use
    // value_or.
    EXPECT_THROW((void)parsed.value(), std::bad_variant_access);
  }
  // -1 can't come out of parse_port, so it marks the fallback on both sides.
  EXPECT_EQ(parsed.value_or(-1), c.port.value_or(-1));

  const auto checked = check_unprivileged(c.text);
  EXPECT_EQ(checked.ok(), c.check_error.empty()) << c.text;
  if (!checked) {
    EXPECT_EQ(checked.error(), c.check_error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ports, ResultTable,
    testing::Values(PortCase{"8080", 8080, "", ""}, PortCase{"80", 80, "", "the port is privileged"},
                    PortCase{"0", 0, "", "the port is privileged"},
                    PortCase{"", std::nullopt, "the port is empty", "the port is empty"},
                    PortCase{"80a", std::nullopt, "the port holds a non-digit: 80a", "the port holds a non-digit: 80a"},
                    PortCase{"70000", std::nullopt, "the port is above 65535", "the port is above 65535"}));

TEST(Result, HoldsAMoveOnlyValueAndHandsItOver) {
  Result<std::unique_ptr<int>> made = std::make_unique<int>(7);
  ASSERT_TRUE(made);
  EXPECT_EQ(**made, 7);
  // value() on a moved Result hands over the stored pointer itself; a copy would not compile.
  std::unique_ptr<int> taken = std::move(made).value();
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(*taken, 7);

  Result<std::unique_ptr<int>> failed = fail("no memory left");
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.error(), "no memory left");
}

TEST(Result, VoidSucceedsByDefaultAndKeepsAnEmptyReason) {
  const Result<void> done;
  EXPECT_TRUE(done.ok());
  EXPECT_EQ(done.error(), "");
  // error() is empty on a success as well, so success has to be read from ok() and not from the
  // reason.
  const Result<void> refused = fail("");
  EXPECT_FALSE(refused.ok()) << "an empty reason still marks a failure";
}

TEST(Result, ATextValueIsNeverTakenForAReason) {
  // The same text as a real reason, put in without fail, has to count as a value.
  const Result<std::string> text = std::string("the port is empty");
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(text.value(), "the port is empty");
  EXPECT_EQ(text->size(), 17u);
  const Result<std::string> failed = fail("the port is empty");
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.value_or("fallback"), "fallback");
}

}  // namespace result_test
