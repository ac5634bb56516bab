#include <gtest/gtest.h>

#include "shell/core/bridge_replies.hpp"

namespace pennova::shell {
namespace {

// Answers and uploaded arguments share one store but never each other's ids.
TEST(OneTimeReplies, EachKindIsTakenOnceAndOnlyAsItsKind) {
  OneTimeReplies store;
  const std::string answer = store.put("answer");
  const std::string upload = store.put_upload("arguments");
  EXPECT_NE(answer, upload);

  EXPECT_FALSE(store.take(upload).has_value()) << "an upload is not fetched as an answer";
  EXPECT_FALSE(store.take_upload(answer).has_value()) << "an answer is not taken as arguments";
  EXPECT_EQ(store.size(), 2u);

  EXPECT_EQ(store.take(answer), "answer");
  EXPECT_EQ(store.take_upload(upload), "arguments");
  EXPECT_FALSE(store.take(answer).has_value());
  EXPECT_FALSE(store.take_upload(upload).has_value());
  EXPECT_EQ(store.size(), 0u);
}

TEST(OneTimeReplies, UnknownAndExpiredIdsGiveNothing) {
  OneTimeReplies store(std::chrono::seconds(0));
  EXPECT_FALSE(store.take_upload("u00").has_value());
  EXPECT_FALSE(store.take_upload("").has_value());
  const std::string id = store.put_upload("old");
  // A lifetime of nothing: the next visit to the store drops it.
  EXPECT_FALSE(store.take_upload(id).has_value());
}

// Large arguments are uploaded in parts; the call names them in order.
struct PartsCase {
  const char* name;
  std::vector<std::string> stored;  // parts put in the store; "-" is a part never uploaded
  std::size_t max_bytes;
  std::string joined;  // empty: the take fails
  std::string error_part;
};

class UploadedParts : public testing::TestWithParam<PartsCase> {};

TEST_P(UploadedParts, AreTakenInOrderOrNotAtAll) {
  const PartsCase c = GetParam();
  OneTimeReplies store;
  std::string ids;
  for (const auto& part : c.stored) {
    if (!ids.empty()) ids += ',';
    ids += part == "-" ? "u0123456789abcdef" : store.put_upload(part);
  }
  auto taken = take_uploaded_parts(store, ids, "plugin:sql|batch", c.max_bytes);
  if (c.joined.empty()) {
    ASSERT_FALSE(taken);
    EXPECT_NE(taken.error().find(c.error_part), std::string::npos) << taken.error();
  } else {
    ASSERT_TRUE(taken) << taken.error();
    std::string joined;
    for (const auto& part : *taken) joined += part;
    EXPECT_EQ(joined, c.joined);
  }
  // Taken or refused, no part stays behind.
  EXPECT_EQ(store.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UploadedParts,
    testing::Values(
        PartsCase{"One", {R"({"a":1})"}, 100, R"({"a":1})", ""},
        PartsCase{"SeveralInOrder", {R"({"a":)", R"("bc)", R"("})"}, 100, R"({"a":"bc"})", ""},
        PartsCase{"OneMissing", {R"({"a":)", "-", R"("})"}, 100, "", "no longer available"},
        PartsCase{"NoneNamed", {}, 100, "", "no longer available"},
        PartsCase{
            "TogetherTooLarge", {std::string(60, 'x'), std::string(60, 'y')}, 100, "", "larger than the host takes"}),
    [](const testing::TestParamInfo<PartsCase>& info) { return info.param.name; });

}  // namespace
}  // namespace pennova::shell
