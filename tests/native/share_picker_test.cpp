/*
 * Covers two steps of sharing a note. read_share_payload turns the command's arguments into a text
 * with an optional anchor, or into an error, and picker_rect turns such an anchor into a rectangle
 * within a view of a given size. The tests feed it both forms of the payload, faulty arguments
 * with their exact errors, and anchors that lie partly outside the view or hold no number.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "share_picker/share_picker.hpp"

namespace pennova::share_picker {
namespace share_picker_test {

TEST(SharePayload, TrimsTheTextAndReadsBothForms) {
  const auto object = read_share_payload(json::parse(
      R"({"payload": {"text": "\n  A\n\nx \u00a0", "anchor": {"x": 1, "y": 2.5, "width": 3, "height": 4}}})"));
  ASSERT_TRUE(object.ok()) << object.error();
  // Only the two ends are trimmed, so the empty line between A and x stays. The no-break space
  // U+00A0 counts as white space.
  EXPECT_EQ(object->text, "A\n\nx");
  EXPECT_EQ(object->anchor, (Rect{1, 2.5, 3, 4}));
  // In the list form the place decides: the text first, then the anchor as x, y, width and height.
  const auto array = read_share_payload(json::parse(R"({"payload": ["text", [1, 2, 3, 4]]})"));
  ASSERT_TRUE(array.ok()) << array.error();
  EXPECT_EQ(array->anchor, (Rect{1, 2, 3, 4}));
  // In a record the anchor may be absent or null. A list has to keep its second place, so null is
  // the way to leave the anchor out there; a list of one is refused further down.
  for (const char* args : {R"({"payload": {"text": "t"}})", R"({"payload": {"text": "t", "anchor": null}})",
                           R"({"payload": ["t", null]})"}) {
    const auto read = read_share_payload(json::parse(args));
    ASSERT_TRUE(read.ok()) << args << ": " << read.error();
    EXPECT_FALSE(read->anchor) << args;
  }
}

TEST(SharePayload, WhiteSpaceOnlyTextIsRefused) {
  // The ideographic space U+3000 is trimmed too. The argument has the right type, so the error
  // speaks of the content and not of invalid arguments.
  const auto read = read_share_payload(json::parse(R"({"payload": {"text": " \n\t\u3000 "}})"));
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "No shareable note content was provided.");
}

// The error leaves out the opening words that all cases share; the test puts them in front.
struct BadSharePayload {
  const char* args;
  const char* error;
};

class BadSharePayloadTest : public ::testing::TestWithParam<BadSharePayload> {};

TEST_P(BadSharePayloadTest, IsRefusedWithTheArgumentError) {
  const auto read = read_share_payload(json::parse(GetParam().args));
  ASSERT_FALSE(read.ok()) << "accepted " << GetParam().args;
  EXPECT_EQ(read.error(), std::string("invalid args `") + GetParam().error);
}

// The name in the message follows the depth of the fault, from payload through payload.anchor to
// payload.anchor.height. A list of the wrong length is reported with the length it has.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadSharePayloadTest,
    ::testing::Values(
        BadSharePayload{R"({})", "payload` for command `share_note_text`: missing required key payload"},
        BadSharePayload{R"({"payload": {}})", "payload.text` for command `share_note_text`: missing required key text"},
        BadSharePayload{R"({"payload": {"text": 1}})", "payload.text` for command `share_note_text`: expected a text"},
        BadSharePayload{R"({"payload": {"text": "t", "anchor": 5}})",
                        "payload.anchor` for command `share_note_text`: expected a record or a list of 4 fields"},
        BadSharePayload{R"({"payload": {"text": "t", "anchor": {"x": 1, "y": 2, "width": 3}}})",
                        "payload.anchor.height` for command `share_note_text`: missing required key height"},
        BadSharePayload{R"({"payload": {"text": "t", "anchor": [1, 2, 3]}})",
                        "payload.anchor` for command `share_note_text`: expected a list of 4 fields, got 3"},
        BadSharePayload{R"({"payload": ["t"]})",
                        "payload` for command `share_note_text`: expected a list of 2 fields, got 1"}));

struct RectCase {
  std::optional<Rect> anchor;
  Rect expected;
};

class PickerRectTest : public ::testing::TestWithParam<RectCase> {};

TEST_P(PickerRectTest, PointsAtTheAnchorInsideTheView) {
  // The view is 600 wide and 800 high in each case.
  EXPECT_EQ(picker_rect(GetParam().anchor, 600, 800), GetParam().expected);
}

// Width and height come out as at least 1. An x of -5 is raised to 0, and a y of 795 with a height
// of 10 would end at 805, so it moves up to 790. NaN has to turn into a plain number, as it would
// never compare equal. Without an anchor the result is one unit large at half the width, 600 / 2 =
// 300.
INSTANTIATE_TEST_SUITE_P(Cases, PickerRectTest,
                         ::testing::Values(RectCase{Rect{10, 20, 0, 0}, Rect{10, 20, 1, 1}},
                                           RectCase{Rect{-5, 20, 30, 10}, Rect{0, 20, 30, 10}},
                                           RectCase{Rect{10, 795, 30, 10}, Rect{10, 790, 30, 10}},
                                           RectCase{Rect{NAN, NAN, NAN, 10}, Rect{0, 790, 1, 10}},
                                           RectCase{std::nullopt, Rect{300, 0, 1, 1}}));

}  // namespace share_picker_test
}  // namespace pennova::share_picker
