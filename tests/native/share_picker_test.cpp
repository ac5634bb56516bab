#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "share_picker/share_picker.hpp"
#include "shell/core/command_args.hpp"

namespace pennova::share_picker {
namespace {

TEST(SharePayload, TrimsTheTextAndReadsBothForms) {
  const auto object = read_share_payload(json::parse(
      R"({"payload": {"text": "\n  A\n\nx \u00a0", "anchor": {"x": 1, "y": 2.5, "width": 3, "height": 4}}})"));
  EXPECT_EQ(object.text, "A\n\nx");
  EXPECT_EQ(object.anchor, (Rect{1, 2.5, 3, 4}));
  const auto array = read_share_payload(json::parse(R"({"payload": ["text", [1, 2, 3, 4]]})"));
  EXPECT_EQ(array.anchor, (Rect{1, 2, 3, 4}));
  EXPECT_FALSE(read_share_payload(json::parse(R"({"payload": {"text": "t"}})")).anchor);
  EXPECT_FALSE(read_share_payload(json::parse(R"({"payload": {"text": "t", "anchor": null}})")).anchor);
}

TEST(SharePayload, WhiteSpaceOnlyTextIsRefused) {
  try {
    read_share_payload(json::parse(R"({"payload": {"text": " \n\t\u3000 "}})"));
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "No shareable note content was provided.");
  }
}

class BadSharePayloadTest : public ::testing::TestWithParam<std::string> {};

TEST_P(BadSharePayloadTest, IsRefusedWithTheArgumentError) {
  EXPECT_THROW(read_share_payload(json::parse(GetParam())), shell::ArgumentError) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Cases, BadSharePayloadTest,
                         ::testing::Values(R"({})", R"({"payload": {}})", R"({"payload": {"text": 1}})",
                                           R"({"payload": {"text": "t", "anchor": 5}})",
                                           R"({"payload": {"text": "t", "anchor": {"x": 1, "y": 2, "width": 3}}})",
                                           R"({"payload": {"text": "t", "anchor": [1, 2, 3]}})"));

struct RectCase {
  std::optional<Rect> anchor;
  Rect expected;
};

class PickerRectTest : public ::testing::TestWithParam<RectCase> {};

TEST_P(PickerRectTest, PointsAtTheAnchorInsideTheView) {
  EXPECT_EQ(picker_rect(GetParam().anchor, 600, 800), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PickerRectTest,
                         ::testing::Values(RectCase{Rect{10, 20, 0, 0}, Rect{10, 20, 1, 1}},
                                           RectCase{Rect{-5, 20, 30, 10}, Rect{0, 20, 30, 10}},
                                           RectCase{Rect{10, 795, 30, 10}, Rect{10, 790, 30, 10}},
                                           RectCase{Rect{NAN, NAN, NAN, 10}, Rect{0, 790, 1, 10}},
                                           RectCase{std::nullopt, Rect{300, 0, 1, 1}}));

}  // namespace
}  // namespace pennova::share_picker
