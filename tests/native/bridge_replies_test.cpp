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

}  // namespace
}  // namespace pennova::shell
