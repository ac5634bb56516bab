/*
 * Checks how JSON arguments become typed records and what the caller is told when they do not fit.
 * Each case parses a JSON text and hands it to `read_args` with a command name; that reaches the
 * `from_json` of the record, which pulls its fields through an `ArgFields` in a fixed order. The
 * first field that fails decides the error, which carries the path to the field, the command and a
 * reason. Most cases sit in tables of input and exact message, so a change of wording in the
 * reader shows up here.
 */
#include "shell/core/typed_args.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace typed_args_test {

using namespace pennova::shell;

// Both fields are required when read, so the zero defaults do not survive a successful read; they
// only apply to a `Size` built in C++.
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
  // A default here is what an absent field leaves behind, so 3 must itself pass the range check in
  // `from_json`.
  int count = 3;
  std::optional<std::string> note;
  std::vector<std::string> tags;
  // Differs from the zeros of a plain `Size`, so a test can tell an untouched field from a freshly
  // made one.
  Size size{1, 1};
  std::optional<Size> limit;
};
// The order of these reads is the order in which faults are reported: with `{"tags": 1, "name":
// 2}` both are wrong, and `name` is named because it is read first.
void from_json(const json& j, Options& o) {
  ArgFields f(j);
  f.required("name", o.name);
  f.optional("hidden", o.hidden);
  f.optional("count", o.count);
  // Comes after the type check. The text "3" already fails above as not a whole number, while -1
  // is a proper int and gets as far as this line.
  if (o.count < 0) ArgFields::fail("count", "out of range");
  f.optional("note", o.note);
  f.optional("tags", o.tags);
  // The third argument replaces whatever went wrong inside the nested record: `{"width": 1}` is
  // reported at `size` with this text. `limit` has no such text, so its fault is reported deeper,
  // at `limit.height`.
  f.optional("size", o.size, "expected {width, height}");
  f.optional("limit", o.limit);
}

struct ReadCase {
  const char* args;
  // Compared in full, not as a fragment.
  const char* error;  // nullptr: the read succeeds
};

class ReadArgs : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadArgs, NamesTheFirstBadFieldInTheServicesMessageStyle) {
  const auto read = read_args<Options>("frame", json::parse(GetParam().args));
  if (!GetParam().error) {
    // Only success is checked here; the values read are checked in
    // `FillsTheRecordAndKeepsDefaultsForWhatIsAbsent`.
    EXPECT_TRUE(read.ok()) << read.error();
  } else {
    ASSERT_FALSE(read.ok()) << GetParam().args;
    EXPECT_EQ(read.error(), GetParam().error);
  }
}

// Null counts as absent: it is accepted for the optional fields and reported as a missing key for
// `name`. A list in place of the whole argument object also ends as a missing `name`. For `count`,
// 2.5 has a fraction and 3000000000 exceeds the 2147483647 a 32-bit int holds, and both get the
// same message as a text.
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
        ReadCase{R"({"name": "a", "count": "3"})", "invalid args `count` for command `frame`: expected a whole number"},
        ReadCase{R"({"name": "a", "count": 2.5})", "invalid args `count` for command `frame`: expected a whole number"},
        ReadCase{R"({"name": "a", "count": 3000000000})",
                 "invalid args `count` for command `frame`: expected a whole number"},
        ReadCase{R"({"name": "a", "count": -1})", "invalid args `count` for command `frame`: out of range"},
        ReadCase{R"({"name": "a", "note": false})", "invalid args `note` for command `frame`: expected a text"},
        ReadCase{R"({"name": "a", "tags": "x"})", "invalid args `tags` for command `frame`: expected a list"},
        ReadCase{R"({"name": "a", "tags": ["x", 1]})", "invalid args `tags[1]` for command `frame`: expected a text"},
        ReadCase{R"({"name": "a", "size": {"width": 1}})",
                 "invalid args `size` for command `frame`: expected {width, height}"},
        ReadCase{R"({"name": "a", "size": [1, 2]})",
                 "invalid args `size` for command `frame`: expected {width, height}"},
        // without a reason of its own, a nested record tells its inner fault at its path
        ReadCase{R"({"name": "a", "limit": {"width": 1, "height": "x"}})",
                 "invalid args `limit.height` for command `frame`: expected a number"},
        // the first bad field in the record's order is the one named
        ReadCase{R"({"tags": 1, "name": 2})", "invalid args `name` for command `frame`: expected a text"}));

// A record that may also come as a list of its fields in order, in a list.
struct Entry {
  // Must equal the number of fields that `from_json` reads, since a list of any other length is
  // refused: two elements give "expected a list of 3 fields, got 2".
  static constexpr std::size_t positional_fields = 3;
  std::string title;
  std::uint64_t count = 0;
  std::optional<std::string> note;
};
// In the list form the order of the reads gives the positions, so `["t", 2, "n"]` fills title,
// count and note. Swapping two lines would change which element goes where, though the object form
// would still work.
void from_json(const json& j, Entry& e) {
  ArgFields f(j, Entry::positional_fields);
  f.required("title", e.title);
  f.required("count", e.count);
  // Optional in an object, yet a list must still hold its place: `["t", 2, null]` is read and
  // `["t", 2]` is refused.
  f.optional("note", e.note);
}

struct Entries {
  std::vector<Entry> entries;
};
// Wrapping the list in a record gives errors a path with an index, such as `entries[0].title`.
void from_json(const json& j, Entries& e) { ArgFields(j).required("entries", e.entries); }

class PositionalRecords : public testing::TestWithParam<ReadCase> {};

TEST_P(PositionalRecords, AreReadFromAnObjectOrAListOfExactlyTheFields) {
  const auto read = read_args<Entries>("share", json::parse(GetParam().args));
  if (!GetParam().error) {
    ASSERT_TRUE(read.ok()) << read.error();
    // The accepted inputs share these checks, so a new one must hold a single entry with title "t"
    // and count 2.
    ASSERT_EQ(read->entries.size(), 1u);
    EXPECT_EQ(read->entries[0].title, "t");
    EXPECT_EQ(read->entries[0].count, 2u);
  } else {
    ASSERT_FALSE(read.ok()) << GetParam().args;
    EXPECT_EQ(read.error(), GetParam().error);
  }
}

// An unknown key such as `extra` is ignored in an object. 2.0 is accepted as the whole number 2,
// while -2 is refused because `count` is unsigned.
INSTANTIATE_TEST_SUITE_P(
    Forms, PositionalRecords,
    testing::Values(ReadCase{R"({"entries": [{"title": "t", "count": 2, "extra": 1}]})", nullptr},
                    ReadCase{R"({"entries": [{"title": "t", "count": 2.0, "note": null}]})", nullptr},
                    ReadCase{R"({"entries": [["t", 2, "n"]]})", nullptr},
                    ReadCase{R"({"entries": [["t", 2, null]]})", nullptr},
                    ReadCase{R"({"entries": [{"count": 2}]})",
                             "invalid args `entries[0].title` for command `share`: missing required key title"},
                    ReadCase{R"({"entries": [["t", 2, 3]]})",
                             "invalid args `entries[0].note` for command `share`: expected a text"},
                    ReadCase{R"({"entries": [["t", -2, "n"]]})",
                             "invalid args `entries[0].count` for command `share`: expected a whole number, 0 or more"},
                    ReadCase{R"({"entries": [["t", 2]]})",
                             "invalid args `entries[0]` for command `share`: expected a list of 3 fields, got 2"},
                    ReadCase{
                        R"({"entries": ["t"]})",
                        "invalid args `entries[0]` for command `share`: expected a record or a list of 3 fields"}));

// `read_arg` takes one named value without a record type but words its errors as `read_args` does.
// The number 1 is not taken for true.
TEST(ReadArg, ReadsOneRequiredArgument) {
  EXPECT_EQ(read_arg<std::string>("open", json{{"url", "u"}}, "url").value(), "u");
  EXPECT_EQ(read_arg<std::string>("open", json::object(), "url").error(),
            "invalid args `url` for command `open`: missing required key url");
  EXPECT_EQ(read_arg<std::vector<std::string>>("join", json{{"paths", {"a", "b"}}}, "paths").value(),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(read_arg<bool>("set_always_on_top", json{{"value", 1}}, "value").error(),
            "invalid args `value` for command `set_always_on_top`: expected true or false");
}

TEST(ReadArgs, FillsTheRecordAndKeepsDefaultsForWhatIsAbsent) {
  const auto read = read_args<Options>(
      "frame", json::parse(R"({"name": "n", "count": 7.0, "tags": ["a", "b"], "limit": {"width": 2, "height": 3}})"));
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->name, "n");
  EXPECT_FALSE(read->hidden);
  // 7.0 has no fraction, so it fits the int field.
  EXPECT_EQ(read->count, 7);
  EXPECT_FALSE(read->note.has_value());
  EXPECT_EQ(read->tags, (std::vector<std::string>{"a", "b"}));
  // `size` is absent from the input, so this 1 comes from the default in `Options`.
  EXPECT_EQ(read->size.width, 1);
  ASSERT_TRUE(read->limit.has_value());
  EXPECT_EQ(read->limit->height, 3);
}

}  // namespace typed_args_test
