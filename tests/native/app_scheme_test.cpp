/*
 * Pins down the address rules of the application scheme: which URLs are the program's own pages,
 * which senders the bridge admits, which links count as external, how file paths become asset URLs
 * and back, and how HTTP range headers are read. The sender and range rules are tables of cases,
 * each row run as its own test through a parameterised fixture. The tests share no state and can
 * run in any order.
 */
#include <gtest/gtest.h>

#include "shell/core/app_scheme.hpp"

namespace app_scheme_test {

using namespace pennova::shell;

// The index page maps to the bare root with or without a leading slash, while other paths keep
// their query. The rejected addresses show that the slash after the host is part of the match:
// without it, "localhost.evil" would pass as a prefix.
TEST(AppScheme, PagesOfTheApplicationAreRecognised) {
  EXPECT_EQ(app_url("index.html"), "pennova-app://localhost/");
  EXPECT_EQ(app_url("/index.html"), "pennova-app://localhost/");
  EXPECT_EQ(app_url("/focused/a?orgId=o"), "pennova-app://localhost/focused/a?orgId=o");
  EXPECT_TRUE(is_app_url("pennova-app://localhost/"));
  EXPECT_TRUE(is_app_url("pennova-app://localhost/focused/x"));
  for (const char* other : {"pennova-app://localhost", "pennova-app://localhost.evil/", "pennova-app://other/",
                            "https://localhost/", "about:blank", "pennova://localhost/", ""}) {
    EXPECT_FALSE(is_app_url(other)) << other;
  }
}

// One call as the bridge sees it: the page's address, the window's label and whether the token was
// right, with the expected verdict.
struct SenderCase {
  const char* url;
  const char* label;
  bool token;
  bool allowed;
};

class Senders : public ::testing::TestWithParam<SenderCase> {};

// The command stays the same in each row, so only the sender decides; a refusal must name the
// command.
TEST_P(Senders, OnlyTheTopFrameOfAnAppPageInAnAppWindow) {
  const auto admitted = bridge_admits("get_vault_status", GetParam().url, GetParam().label, GetParam().token);
  EXPECT_EQ(admitted.ok(), GetParam().allowed) << GetParam().url << " " << GetParam().label;
  if (!admitted) {
    EXPECT_EQ(admitted.error(), "Command get_vault_status not allowed from this page");
  }
}

// The first three rows are admitted. Each of the other five changes one input of the first row:
// the token, the address (twice) or the label (twice). "Main" is refused, so labels are
// case-sensitive.
INSTANTIATE_TEST_SUITE_P(Checks, Senders,
                         ::testing::Values(SenderCase{"pennova-app://localhost/index.html", "main", true, true},
                                           SenderCase{"pennova-app://localhost/focused/k3", "focused-k3", true, true},
                                           SenderCase{"pennova-app://localhost/focused/k3", "focused-bubble-k3", true,
                                                      true},
                                           SenderCase{"pennova-app://localhost/index.html", "main", false, false},
                                           SenderCase{"https://example.com/", "main", true, false},
                                           SenderCase{"about:blank", "main", true, false},
                                           SenderCase{"pennova-app://localhost/index.html", "settings", true, false},
                                           SenderCase{"pennova-app://localhost/index.html", "Main", true, false}));

// The upper-case "HTTPS" must pass, so the scheme is compared without regard to case.
TEST(AppScheme, ExternalLinksAreHttpMailAndPhone) {
  for (const char* url : {"http://a", "HTTPS://a/b?c", "mailto:x@y", "tel:+123"}) EXPECT_TRUE(is_external_link(url));
  for (const char* url : {"file:///etc/passwd", "ftp://a", "data:text/plain,x", "javascript:alert(1)", "pennova://x"}) {
    EXPECT_FALSE(is_external_link(url)) << url;
  }
}

// The paths hold characters with a meaning in URLs, and non-ASCII text. The "+" must come back as
// itself, not as a space.
TEST(AssetUrls, RoundTripAbsolutePaths) {
  for (const char* path :
       {"/home/u/.local/share/co.kavri.pennova/attachments/a b#?%.png", "/x/ü/🙂.txt", "/a+b/c&d"}) {
    const std::string url = asset_url_for(path);
    // Finding the prefix at position 0 means "starts with". The path's leading slash is itself
    // encoded, as %2F.
    EXPECT_EQ(url.rfind("asset://localhost/%2F", 0), 0u) << url;
    const auto back = asset_path_of(url);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->string(), path);
  }
  // Refused are a relative path, another host, another scheme, an empty path, and encoded control
  // characters: NUL, line feed and DEL.
  for (const char* bad :
       {"asset://localhost/relative", "asset://other/%2Fetc", "https://localhost/%2Fetc", "asset://localhost/%2Fa%00b",
        "asset://localhost/%2Fa%0Ab", "asset://localhost/%2Fa%7F", "asset://localhost/"}) {
    EXPECT_FALSE(asset_path_of(bad).has_value()) << bad;
  }
  // A literal "?" starts a query, which is dropped; an encoded one, as in the first path above,
  // belongs to the file name.
  EXPECT_EQ(asset_path_of("asset://localhost/%2Fa%2Fb.png?x=1")->string(), "/a/b.png");
}

// Both ends are inclusive: "bytes=0-3" covers four bytes. The bounds matter only for a Satisfiable
// row; the others fill them with zeros.
struct RangeCase {
  const char* header;
  std::uint64_t size;
  RangeResult result;
  std::uint64_t start, end;
};

class ByteRanges : public ::testing::TestWithParam<RangeCase> {};

TEST_P(ByteRanges, Parse) {
  ByteRange r;
  const auto& c = GetParam();
  ASSERT_EQ(parse_byte_range(c.header, c.size, r), c.result) << c.header;
  if (c.result == RangeResult::Satisfiable) {
    EXPECT_EQ(r.start, c.start);
    EXPECT_EQ(r.end, c.end);
  }
}

// A suffix counts from the end: "-4" of 10 bytes starts at 10 - 4 = 6, and "-40" is cut to the
// whole file. Several ranges merge into one span that covers them, so "0-1,4-5" gives 0 to 5, but
// a range past the end is left out first: "20-30,-2" gives 8 to 9. A number too large for 64 bits
// is clamped as an end and unsatisfiable as a start. One malformed item spoils the whole header,
// whereas a unit other than bytes yields None.
INSTANTIATE_TEST_SUITE_P(
    Headers, ByteRanges,
    ::testing::Values(RangeCase{"bytes=0-3", 10, RangeResult::Satisfiable, 0, 3},
                      RangeCase{"bytes=2-", 10, RangeResult::Satisfiable, 2, 9},
                      RangeCase{"bytes=-4", 10, RangeResult::Satisfiable, 6, 9},
                      RangeCase{"bytes=-40", 10, RangeResult::Satisfiable, 0, 9},
                      RangeCase{"bytes=5-100", 10, RangeResult::Satisfiable, 5, 9},
                      RangeCase{"bytes=0-1,4-5", 10, RangeResult::Satisfiable, 0, 5},
                      RangeCase{"bytes=8-, 0-1", 10, RangeResult::Satisfiable, 0, 9},
                      RangeCase{"bytes=20-30,-2", 10, RangeResult::Satisfiable, 8, 9},
                      RangeCase{"BYTES=1-2,,", 10, RangeResult::Satisfiable, 1, 2},
                      RangeCase{"bytes=0-99999999999999999999999", 10, RangeResult::Satisfiable, 0, 9},
                      RangeCase{"bytes=99999999999999999999999-", 10, RangeResult::Unsatisfiable, 0, 0},
                      RangeCase{"bytes=1-1-1", 10, RangeResult::Unsatisfiable, 0, 0},
                      RangeCase{"bytes=+1-2", 10, RangeResult::Unsatisfiable, 0, 0},
                      RangeCase{"bytes=1-+2", 10, RangeResult::Unsatisfiable, 0, 0},
                      RangeCase{"bytes=1 -2", 10, RangeResult::Unsatisfiable, 0, 0},
                      RangeCase{"bytes= 1-2", 10, RangeResult::Unsatisfiable, 0, 0},
                      RangeCase{"bytes=0x1-2", 10, RangeResult::Unsatisfiable, 0, 0},
                      RangeCase{"bytes=--1", 10, RangeResult::Unsatisfiable, 0, 0},
                      RangeCase{"bytes=-", 10, RangeResult::Unsatisfiable, 0, 0},
                      RangeCase{"bytes=", 10, RangeResult::Unsatisfiable, 0, 0},
                      RangeCase{"bytes=,", 10, RangeResult::Unsatisfiable, 0, 0},
                      RangeCase{"bytes=0-1,2-x", 10, RangeResult::Unsatisfiable, 0, 0},
                      RangeCase{"bytes 0-1", 10, RangeResult::Unsatisfiable, 0, 0},
                      RangeCase{"bytes=0-0", 0, RangeResult::Unsatisfiable, 0, 0},
                      RangeCase{"bytes=10-", 10, RangeResult::Unsatisfiable, 0, 0},
                      RangeCase{"bytes=-0", 10, RangeResult::Unsatisfiable, 0, 0},
                      RangeCase{"bytes=5-2", 10, RangeResult::Unsatisfiable, 0, 0},
                      RangeCase{"items=0-1", 10, RangeResult::None, 0, 0},
                      RangeCase{"bytes=x-y", 10, RangeResult::Unsatisfiable, 0, 0}));

}  // namespace app_scheme_test
