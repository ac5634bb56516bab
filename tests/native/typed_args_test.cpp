#include "shell/core/typed_args.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace pennova::shell;

namespace {

struct Size {
  double width = 0, height = 0;
};
void from_json(const json& j, Size& s) {
  ArgFields f(j);
  f.required("width", s.width);
  f.required("height", s.height);
}

// A record with one field of each kind the services read.
struct Options {
  std::string name;
  bool hidden = false;
  int count = 3;
  std::optional<std::string> note;
  std::vector<std::string> tags;
  Size size{1, 1};
  std::optional<Size> limit;
};
void from_json(const json& j, Options& o) {
  ArgFields f(j);
  f.required("name", o.name);
  f.optional("hidden", o.hidden);
  f.optional("count", o.count);
  if (o.count < 0) ArgFields::fail("count", "out of range");
  f.optional("note", o.note);
  f.optional("tags", o.tags);
  f.optional("size", o.size, "expected {width, height}");
  f.optional("limit", o.limit);
}

struct ReadCase {
  const char* args;
  const char* error;  // nullptr: the read succeeds
};

class ReadArgs : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadArgs, NamesTheFirstBadFieldInTheServicesMessageStyle) {
  const auto read = read_args<Options>("frame", json::parse(GetParam().args));
  if (!GetParam().error) {
    EXPECT_TRUE(read.ok()) << read.error();
  } else {
    ASSERT_FALSE(read.ok()) << GetParam().args;
    EXPECT_EQ(read.error(), GetParam().error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadArgs,
    testing::Values(
        ReadCase{R"({"name": "a"})", nullptr},
        ReadCase{R"({"name": "a", "hidden": null, "note": null, "tags": [], "limit": null})", nullptr},
        ReadCase{R"({})", "invalid args `name` for command `frame`: missing required key name"},
        ReadCase{R"([1, 2])", "invalid args `name` for command `frame`: missing required key name"},
        ReadCase{R"({"name": null})", "invalid args `name` for command `frame`: missing required key name"},
        ReadCase{R"({"name": 5})", "invalid args `name` for command `frame`: expected a text"},
        ReadCase{R"({"name": "a", "hidden": "yes"})",
                 "invalid args `hidden` for command `frame`: expected true or false"},
        ReadCase{R"({"name": "a", "count": "3"})", "invalid args `count` for command `frame`: expected a number"},
        ReadCase{R"({"name": "a", "count": -1})", "invalid args `count` for command `frame`: out of range"},
        ReadCase{R"({"name": "a", "note": false})", "invalid args `note` for command `frame`: expected a text"},
        ReadCase{R"({"name": "a", "tags": "x"})", "invalid args `tags` for command `frame`: expected a list of texts"},
        ReadCase{R"({"name": "a", "tags": ["x", 1]})",
                 "invalid args `tags` for command `frame`: expected a list of texts"},
        ReadCase{R"({"name": "a", "size": {"width": 1}})",
                 "invalid args `size` for command `frame`: expected {width, height}"},
        ReadCase{R"({"name": "a", "size": [1, 2]})",
                 "invalid args `size` for command `frame`: expected {width, height}"},
        // without a reason of its own, a nested record tells its inner fault
        ReadCase{R"({"name": "a", "limit": {"width": 1, "height": "x"}})",
                 "invalid args `limit` for command `frame`: expected a number"},
        // the first bad field in the record's order is the one named
        ReadCase{R"({"tags": 1, "name": 2})", "invalid args `name` for command `frame`: expected a text"}));

TEST(ReadArgs, FillsTheRecordAndKeepsDefaultsForWhatIsAbsent) {
  const auto read = read_args<Options>(
      "frame", json::parse(R"({"name": "n", "count": 7.0, "tags": ["a", "b"], "limit": {"width": 2, "height": 3}})"));
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->name, "n");
  EXPECT_FALSE(read->hidden);
  EXPECT_EQ(read->count, 7);
  EXPECT_FALSE(read->note.has_value());
  EXPECT_EQ(read->tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(read->size.width, 1);
  ASSERT_TRUE(read->limit.has_value());
  EXPECT_EQ(read->limit->height, 3);
}

}  // namespace
