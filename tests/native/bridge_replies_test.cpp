/*
 * Checks how answers travel back to the page and how large arguments come in. An answer is framed
 * as an envelope, with ok around a value or bytes around base64; a small one is sent directly as
 * text, while a large one waits in OneTimeReplies and the page gets an address to fetch it from.
 * The same store holds uploaded argument parts until the call that names them takes them. An
 * envelope can also be written to a sealed file. Ids work once, so the store's size shows whether
 * something was left behind.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/core/app_scheme.hpp"
#include "shell/core/bridge_replies.hpp"

namespace pennova::shell {
namespace bridge_replies_test {

// Answers and uploaded arguments share one store but never each other's ids.
TEST(OneTimeReplies, EachKindIsTakenOnceAndOnlyAsItsKind) {
  OneTimeReplies store;
  const std::string answer = store.put("answer");
  const std::string upload = store.put_upload("arguments");
  EXPECT_NE(answer, upload);

  EXPECT_FALSE(store.take(upload).has_value()) << "an upload is not fetched as an answer";
  EXPECT_FALSE(store.take_upload(answer).has_value()) << "an answer is not taken as arguments";
  // A take of the wrong kind must not use up the entry: both are still here and can be taken
  // properly below.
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

// A part need not be JSON by itself; only the joined text is. The limit counts the sum: 60 and 60
// each fit into 100, but 120 does not. When one part is missing the others are dropped too, since
// the arguments can no longer be completed.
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

// The text a sealed answer holds, read from its descriptor.
std::string read_all(int fd) {
  std::string text;
  char buffer[65536];
  for (off_t at = 0;;) {
    // pread reads at its own offset, so the file position left by the writer does not matter and
    // stays as it is. Zero at the end and -1 on an error both end the loop.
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
  EXPECT_EQ(read_all(sealed->get()), GetParam().text);

  // joined() is called on a moved envelope and may consume it, so it comes last, after the size
  // and the sealed copy have been checked.
  EXPECT_EQ(std::move(envelope).value().joined(), GetParam().text);
}

// 300009 bytes of valid JSON as UTF-8. The spaces would vanish if the rows were parsed and written
// again, and the two characters beyond ASCII would show a change of encoding.
const std::string kLargeRows = "[" + std::string(300000, ' ') + "\"\u00e9\xe2\x82\xac\"]";

// The bytes 00 ff 10 are AP8Q in base64. Their length is given explicitly, as the leading zero
// byte would otherwise make the string empty.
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
  const int fd = sealed->get();
  // F_SEAL_SEAL closes the set of seals itself; the other three fix the size and the contents. The
  // write, the truncation and the shared writable mapping below must therefore fail even on this
  // descriptor.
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
  // The page gets an object whose fetch key holds origin, reply path and id. Cutting off the
  // prefix leaves the id under which the store keeps the whole envelope.
  const json fetch = json::parse(reply_envelope(large, store).value());
  const std::string address = fetch.at("fetch").get<std::string>();
  const std::string prefix = std::string(kAppOrigin) + std::string(kReplyPath);
  ASSERT_EQ(address.rfind(prefix, 0), 0u) << address;
  EXPECT_EQ(store.take(address.substr(prefix.size())), "{\"ok\":" + kLargeRows + "}");
}

struct AsciiCase {
  const char* name;
  std::string text;
  std::string expected;
};

class AsciiAnswers : public ::testing::TestWithParam<AsciiCase> {};

TEST_P(AsciiAnswers, KeepTheValueAndAreSentInTheSmallerForm) {
  const std::string out = ascii_json_text(GetParam().text);
  EXPECT_EQ(out, GetParam().expected);
  EXPECT_EQ(json::parse(out), json::parse(GetParam().text));
}

// U+1F331 does not fit into 16 bits and so becomes the surrogate pair d83c df31. In the last case
// the five characters would take 30 bytes escaped, 39 for the whole text, against 28 at two bytes
// for each of its 14 characters, so the text stays UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Texts, AsciiAnswers,
    ::testing::Values(
        AsciiCase{"plain", R"({"ok":[{"t":"a \"b\" \\u00e9"}]})", R"({"ok":[{"t":"a \"b\" \\u00e9"}]})"},
        AsciiCase{"ellipsis", "{\"ok\":\"lead \xe2\x80\xa6 tail\"}", R"({"ok":"lead \u2026 tail"})"},
        AsciiCase{"latin", "{\"ok\":\"caf\xc3\xa9\"}", R"({"ok":"caf\u00e9"})"},
        AsciiCase{"beyond_the_first_plane", "{\"ok\":\"seed \xf0\x9f\x8c\xb1\"}", R"({"ok":"seed \ud83c\udf31"})"},
        // mostly characters beyond ASCII: escaped it would be larger than two bytes each
        AsciiCase{"mostly_other_scripts", "{\"ok\":\"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe6\x97\xa5\xe6\x9c\xac\"}",
                  "{\"ok\":\"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe6\x97\xa5\xe6\x9c\xac\"}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AsciiAnswers, TextThatIsNoUtf8GoesAsItIs) {
  // e2 80 begins a three-byte character that is cut off by the space, and c3 lacks its second
  // byte. Such text is handed on unchanged rather than repaired.
  const std::string broken = "{\"ok\":\"a\xe2\x80 \xc3\"}";
  EXPECT_EQ(ascii_json_text(broken), broken);
}

TEST(ReplyEnvelopes, SentAnswersAreAsciiAndLargeOnesKeepTheirText) {
  OneTimeReplies store;
  Response small = Response::json_written("[\"a \xe2\x80\xa6 b\"]");
  const std::string sent = reply_envelope(small, store).value();
  EXPECT_EQ(sent, R"({"ok":["a \u2026 b"]})");
  EXPECT_EQ(json::parse(sent), json::parse("{\"ok\":[\"a \xe2\x80\xa6 b\"]}"));
  // a fetched answer is read as UTF-8 by the page and keeps its bytes
  Response large = Response::json_written(kLargeRows);
  const std::string address = json::parse(reply_envelope(large, store).value()).at("fetch").get<std::string>();
  const std::string prefix = std::string(kAppOrigin) + std::string(kReplyPath);
  EXPECT_EQ(store.take(address.substr(prefix.size())), "{\"ok\":" + kLargeRows + "}");
}

}  // namespace bridge_replies_test
}  // namespace pennova::shell
