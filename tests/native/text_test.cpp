/*
 * Pins down the text helpers for trimming, UTF-8 decoding, ASCII lowercasing and Base64. The two
 * trim suites are table-driven: each row goes through one parameterized body, and its name becomes
 * the test's suffix. The other helpers are called directly with literal inputs.
 */
#include <gtest/gtest.h>

#include "common/text.hpp"

namespace pennova {
namespace text_test {

// Names must be unique within the suite and use only letters, digits or underscores, as GoogleTest
// requires. The views here point at string literals, so they outlive the tests.
struct TrimCase {
  const char* name;
  std::string_view text;
  std::string_view set;
  std::string_view expected;
};

class Trim : public testing::TestWithParam<TrimCase> {};

TEST_P(Trim, RemovesOnlyTheSetAtEitherEnd) { EXPECT_EQ(trim(GetParam().text, GetParam().set), GetParam().expected); }

// OtherSet keeps its leading newline because that is not in the set. Nul passes explicit lengths,
// since a view built from a plain literal would end at the first zero byte.
INSTANTIATE_TEST_SUITE_P(Cases, Trim,
                         testing::Values(TrimCase{"Both", " \tkey\r\n", " \t\r\n", "key"},
                                         TrimCase{"Inside", " a b ", " ", "a b"},
                                         TrimCase{"AllSet", " \t \n", " \t\n", ""}, TrimCase{"Empty", "", " ", ""},
                                         TrimCase{"OtherSet", "\n value\t", " \t", "\n value"},
                                         TrimCase{"Nul", std::string_view("\0x\0", 3), std::string_view("\0", 1), "x"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct UnicodeCase {
  const char* name;
  std::string text;
  std::string expected;
};

class TrimUnicode : public testing::TestWithParam<UnicodeCase> {};

TEST_P(TrimUnicode, RemovesUnicodeWhiteSpaceAndKeepsBadBytes) {
  EXPECT_EQ(trim_unicode_space(GetParam().text), GetParam().expected);
}

// A malformed byte ends the trim: in " \xff token" the first space goes, but the one after \xff
// stays.
INSTANTIATE_TEST_SUITE_P(Cases, TrimUnicode,
                         testing::Values(UnicodeCase{"Ascii", " \t token \n", "token"},
                                         UnicodeCase{"NoBreakAndIdeographic", "\u00a0\u3000tök en\u2003", "tök en"},
                                         UnicodeCase{"ByteOrderMark", "\ufefftoken", "token"},
                                         UnicodeCase{"InvalidBytesAreText", " \xff token", "\xff token"},
                                         UnicodeCase{"TruncatedSequenceIsText", "token \xe2\x80", "token \xe2\x80"},
                                         UnicodeCase{"OnlySpace", "\u2028 \u00a0", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// A result pairs the code point with the bytes consumed: e2 82 ac gives 0x2000 + 0x80 + 0x2c =
// 0x20ac, length 3.
TEST(Utf8, DecodesWellFormedAndRefusesOverlongAndSurrogates) {
  const std::string euro = "\xe2\x82\xac";
  const auto d = decode_utf8(euro, 0);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->first, U'\u20ac');
  EXPECT_EQ(d->second, 3u);
  EXPECT_FALSE(decode_utf8("\xc0\xaf", 0));          // overlong '/'
  EXPECT_FALSE(decode_utf8("\xed\xa0\x80", 0));      // a surrogate
  EXPECT_FALSE(decode_utf8("\xf4\x90\x80\x80", 0));  // past U+10FFFF
}

TEST(LowerAscii, LowersLettersOnly) { EXPECT_EQ(to_lower_ascii("MailTo:ÄB-9"), "mailto:Äb-9"); }

TEST(Base64, RoundTripsEveryByteAndRefusesWhatIsNotBase64) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  // Lengths 0 to 3 cover empty input and both padding widths; 256 leaves one byte after 85 full
  // triples.
  for (std::size_t n : {0u, 1u, 2u, 3u, 256u}) {
    const std::string part = bytes.substr(0, n);
    const auto back = base64_decode(base64_encode(part));
    ASSERT_TRUE(back) << n;
    EXPECT_EQ(*back, part) << n;
  }
  EXPECT_EQ(base64_encode("hello"), "aGVsbG8=");
  std::string appended = "x:";
  append_base64(appended, reinterpret_cast<const unsigned char*>("hi"), 2);
  EXPECT_EQ(appended, "x:aGk=");
  // In order: missing padding, a foreign character, data after the padding, an embedded space.
  for (std::string_view bad : {"aGVsbG8", "aGV*bG8=", "aGVsbG8=x", "aGVs bG8="}) {
    EXPECT_FALSE(base64_decode(bad)) << bad;
  }
}

}  // namespace text_test
}  // namespace pennova
