#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/core/app_scheme.hpp"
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

// The text a sealed answer holds, read from its descriptor.
std::string read_all(int fd) {
  std::string text;
  char buffer[65536];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
  return text;
}

struct EnvelopeCase {
  const char* name;
  Response response;
  std::string text;
};

// Every kind of answer is framed the same way whether it is sent, fetched or
// handed over in a sealed file.
class Envelopes : public ::testing::TestWithParam<EnvelopeCase> {};

TEST_P(Envelopes, FrameTheAnswerWithoutChangingIt) {
  Response response = GetParam().response;
  auto envelope = make_envelope(response);
  ASSERT_TRUE(envelope) << envelope.error();
  EXPECT_EQ(envelope->size(), GetParam().text.size());

  auto sealed = seal_envelope(*envelope);
  ASSERT_TRUE(sealed) << sealed.error();
  EXPECT_EQ(read_all(sealed->fd()), GetParam().text);

  EXPECT_EQ(std::move(envelope).value().joined(), GetParam().text);
}

const std::string kLargeRows = "[" + std::string(300000, ' ') + "\"\u00e9\xe2\x82\xac\"]";

INSTANTIATE_TEST_SUITE_P(
    Answers, Envelopes,
    ::testing::Values(EnvelopeCase{"value", Response::success(json::object({{"a", 1}})), R"({"ok":{"a":1}})"},
                      EnvelopeCase{"written_rows", Response::json_written("[{\"n\":null}]"), R"({"ok":[{"n":null}]})"},
                      EnvelopeCase{"large_rows", Response::json_written(kLargeRows), "{\"ok\":" + kLargeRows + "}"},
                      EnvelopeCase{"bytes", Response::binary(std::string("\x00\xff\x10", 3)), R"({"bytes":"AP8Q"})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SealedAnswers, CannotBeChangedOnceHandedOver) {
  Response response = Response::json_written("[1,2,3]");
  auto envelope = make_envelope(response);
  ASSERT_TRUE(envelope);
  auto sealed = seal_envelope(*envelope);
  ASSERT_TRUE(sealed) << sealed.error();
  const int fd = sealed->fd();
  EXPECT_EQ(::fcntl(fd, F_GET_SEALS), F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
  EXPECT_LT(::pwrite(fd, "x", 1, 0), 0) << "written after sealing";
  EXPECT_NE(::ftruncate(fd, 1), 0) << "shrunk after sealing";
  EXPECT_EQ(::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0), MAP_FAILED) << "mapped for writing";
  EXPECT_EQ(read_all(fd), R"({"ok":[1,2,3]})");
}

TEST(ReplyEnvelopes, SmallAnswersAreSentAndLargeOnesWaitToBeFetched) {
  OneTimeReplies store;
  Response small = Response::json_written("[1]");
  EXPECT_EQ(reply_envelope(small, store).value(), R"({"ok":[1]})");
  EXPECT_EQ(store.size(), 0u);

  Response large = Response::json_written(kLargeRows);
  const json fetch = json::parse(reply_envelope(large, store).value());
  const std::string address = fetch.at("fetch").get<std::string>();
  const std::string prefix = std::string(kAppOrigin) + std::string(kReplyPath);
  ASSERT_EQ(address.rfind(prefix, 0), 0u) << address;
  EXPECT_EQ(store.take(address.substr(prefix.size())), "{\"ok\":" + kLargeRows + "}");
}

}  // namespace
}  // namespace pennova::shell
