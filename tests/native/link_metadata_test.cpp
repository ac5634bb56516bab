/*
 * Tests the link preview code from the bottom up: URL validation, video id extraction and text
 * cleaning first, then the choice of metadata from parsed HTML, the fallback record for videos,
 * character set decoding and the address policy. Most groups are tables: a small case struct feeds
 * one parameterised body, so a new rule usually needs just a new row. HTML goes through ParsedPage
 * into a Gumbo tree, and the metadata functions read that tree through a raw node pointer, so the
 * page has to stay alive while they run. The page URL and the fetch time are passed in as fixed
 * values, which lets whole JSON records be compared as strings.
 */
#include <gtest/gtest.h>

#include <memory>

#include "link_metadata/address_policy.hpp"
#include "link_metadata/link_metadata.hpp"
#include "link_metadata/page_text.hpp"

namespace pennova::link_metadata {
namespace link_metadata_test {

struct UrlCase {
  std::string input;
  std::string expected;  // the serialisation, or the failure text
};

class ValidateUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(ValidateUrlTest, AnswersTheSerialisationOrTheFailureText) {
  // The result holds either a parsed URL or an error string. Folding both into one string lets a
  // single comparison cover accepted and refused input, and a URL that is accepted by mistake
  // shows its serialisation in the failure output.
  const auto result = validate_url(GetParam().input);
  EXPECT_EQ(result ? result->href : result.error(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ValidateUrlTest,
    ::testing::Values(UrlCase{"ftp://example.com/file", "Only http and https URLs can be previewed."},
                      UrlCase{"mailto:someone@example.com", "Only http and https URLs can be previewed."},
                      UrlCase{"two words", "Invalid URL."}, UrlCase{"", "Invalid URL."},
                      UrlCase{"/relative/path", "Invalid URL."}, UrlCase{"HTTPS://EXAMPLE.COM", "https://example.com/"},
                      UrlCase{"  http://example.com:80/a?b=1#c \n", "http://example.com/a?b=1#c"},
                      UrlCase{"http://example.com:8080", "http://example.com:8080/"}));

struct VideoCase {
  std::string url;
  // An empty optional means that the URL parses but carries no usable id.
  std::optional<std::string> id;
};

class VideoIdTest : public ::testing::TestWithParam<VideoCase> {};

TEST_P(VideoIdTest, FindsTheIdOnlyWhereTheServicePutsIt) {
  const auto url = parse_absolute_url(GetParam().url);
  // Must be an ASSERT, because the next line dereferences the result. A mistyped URL in the table
  // then fails here instead of counting as "no id".
  ASSERT_TRUE(url);
  EXPECT_EQ(extract_youtube_video_id(*url, VideoHosts{}), GetParam().id);
}

// Ids need not be 11 characters long: "short_id1" has 9 and passes, while "abc" is refused as too
// short. "abc%21defg" fails whether or not it is decoded, since neither "%" nor "!" belongs in an
// id. "UCabcdefgh" would pass as an id by its characters, so that row shows that the path before
// it (live, shorts, embed) decides. The example.com row does the same for the host.
INSTANTIATE_TEST_SUITE_P(Cases, VideoIdTest,
                         ::testing::Values(VideoCase{"https://youtu.be/dQw4w9WgXcQ", "dQw4w9WgXcQ"},
                                           VideoCase{"https://www.youtu.be/abc_DEF-12?t=3", "abc_DEF-12"},
                                           VideoCase{"https://youtu.be/", std::nullopt},
                                           VideoCase{"https://www.youtube.com/watch?feature=share&v=dQw4w9WgXcQ",
                                                     "dQw4w9WgXcQ"},
                                           VideoCase{"https://youtube.com/watch?v=abc", std::nullopt},
                                           VideoCase{"https://youtube.com/watch?v=abc%21defg", std::nullopt},
                                           VideoCase{"https://youtube.com/watch?list=x", std::nullopt},
                                           VideoCase{"https://m.youtube.com/live/liveid123", "liveid123"},
                                           VideoCase{"https://m.youtube.com/shorts/short_id1", "short_id1"},
                                           VideoCase{"https://www.youtube-nocookie.com/embed/embedid1", "embedid1"},
                                           VideoCase{"https://www.youtube.com/channel/UCabcdefgh", std::nullopt},
                                           VideoCase{"https://www.youtube.com/@someone", std::nullopt},
                                           VideoCase{"https://example.com/watch?v=dQw4w9WgXcQ", std::nullopt}));

struct CleanCase {
  std::string text;
  // Counted in code points, not bytes.
  std::size_t limit;
  std::optional<std::string> expected;
};

class CleanTextTest : public ::testing::TestWithParam<CleanCase> {};

TEST_P(CleanTextTest, CollapsesWhiteSpaceAndCutsByCodePoints) {
  EXPECT_EQ(clean_text(GetParam().text, GetParam().limit), GetParam().expected);
}

// "café été" with limit 6 keeps c, a, f, é, the space and é: six code points but eight bytes, so a
// cut by bytes would end earlier. The no-break, ideographic and em spaces count as white space
// like the ASCII ones. Text that is blank throughout gives an empty optional, not an empty string,
// which lets callers move on to another source.
INSTANTIATE_TEST_SUITE_P(Cases, CleanTextTest,
                         ::testing::Values(CleanCase{std::string(200, 'a'), 160, std::string(160, 'a')},
                                           CleanCase{"  Two\n     words  ", 160, "Two words"},
                                           CleanCase{" \t\n\u00a0\u3000 ", 160, std::nullopt},
                                           CleanCase{"caf\u00e9 \u00e9t\u00e9", 6, "caf\u00e9 \u00e9"},
                                           CleanCase{"abc def", 4, "abc "},  // a space left by the cut stays
                                           CleanCase{"a\u2003b", 10, "a b"}));

// Parses a page for the document helpers.
struct Doc {
  // Owns the tree that get() points into, so a Doc must outlive every use of that pointer.
  std::unique_ptr<ParsedPage> page;
  // The empty content type means that no character set is declared from outside the page.
  explicit Doc(std::string_view html) : page(std::make_unique<ParsedPage>(ParsedPage::parse(html, ""))) {}
  const GumboNode* get() const { return page->document(); }
};

struct TitleCase {
  // Becomes part of the test's name through the lambda at the end of the table, so it must be
  // unique and hold just letters, digits and underscores.
  std::string name;
  std::string html;
  std::optional<std::string> title;
};

class TitlePrecedenceTest : public ::testing::TestWithParam<TitleCase> {};

TEST_P(TitlePrecedenceTest, TakesTheFirstSourceThatYieldsSomething) {
  Doc doc(GetParam().html);
  const auto url = *parse_absolute_url("https://example.com/page");
  // The last argument is the fetch time, which is copied into the record as text.
  const auto m = metadata_from_document(doc.get(), url, std::nullopt, std::nullopt, VideoHosts{}, "1");
  EXPECT_EQ(m.title, GetParam().title);
}

// The order is og:title, then twitter:title, then the title element. A blank og:title uses up its
// source: the second og:title is not tried and the search moves on to "Twitter" or the title
// element. An og:title with no content attribute does not count as found, so there the second one
// wins with "Second".
INSTANTIATE_TEST_SUITE_P(
    Cases, TitlePrecedenceTest,
    ::testing::Values(
        TitleCase{"BlankFirstOgTitleFallsToTwitter",
                  R"(<meta property="og:title" content="   "><meta property="og:title" content="Second">)"
                  R"(<meta name="twitter:title" content="Twitter"><title>Page</title>)",
                  "Twitter"},
        TitleCase{
            "BlankFirstOgTitleFallsToTitleElement",
            R"(<meta property="og:title" content="  "><meta property="og:title" content="Second"><title> Page  A </title>)",
            "Page A"},
        TitleCase{"OgTitleWithoutContentIsSkipped",
                  R"(<meta property="og:title"><meta property="og:title" content="Second"><title>Page</title>)",
                  "Second"},
        TitleCase{"AttributeValuesCompareExactly", R"(<meta property="OG:TITLE" content="Upper"><title>Page</title>)",
                  "Page"},
        TitleCase{"NoSourceGivesNull", "<p>nothing here</p>", std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(LinkMetadataDocument, FillsEveryFieldFromThePageAndResolvesTheImage) {
  Doc doc(R"(<head><meta property="og:description" content=" About  it "><meta name="description" content="Plain">
             <meta name="twitter:image" content="/img/a.png"><title>T</title></head>)");
  const auto url = *parse_absolute_url("https://www.www.example.org/after/redirect");
  const auto m = metadata_from_document(doc.get(), url, std::nullopt, std::nullopt, VideoHosts{}, "42");
  // Comparing the dumped text also fixes the order of the keys and the fact that fetchedAt is a
  // string. The description comes from og:description although the plain one is present too.
  EXPECT_EQ(to_json(m).dump(),
            R"({"url":"https://www.www.example.org/after/redirect","title":"T","description":"About it",)"
            R"("siteName":"www.example.org","image":"https://www.www.example.org/img/a.png","fetchedAt":"42"})");
}

TEST(LinkMetadataDocument, DropsAnImageAddressLongerThanTheLimitAfterResolution) {
  // 2040 characters of path fit the limit as written but not once resolved.
  const std::string path = "/" + std::string(2040, 'p');
  Doc doc(R"(<meta property="og:image" content=")" + path + R"(">)");
  const auto url = *parse_absolute_url("https://example.com/");
  const auto m = metadata_from_document(doc.get(), url, std::nullopt, std::nullopt, VideoHosts{}, "1");
  EXPECT_EQ(m.image, std::nullopt);
}

TEST(LinkMetadataFallback, BuildsTheVideoRecordWithAndWithoutOEmbed) {
  const VideoHosts hosts;
  // With no oEmbed reply the record is built from the id alone: fixed title, null description and
  // a thumbnail address derived from the id.
  const auto bare = youtube_fallback_metadata("dQw4w9WgXcQ", std::nullopt, hosts, "7");
  EXPECT_EQ(to_json(bare).dump(),
            R"({"url":"https://www.youtube.com/watch?v=dQw4w9WgXcQ","title":"YouTube","description":null,)"
            R"("siteName":"youtube.com","image":"https://i.ytimg.com/vi/dQw4w9WgXcQ/hqdefault.jpg","fetchedAt":"7"})");
  // With a reply, the title is trimmed, the author name becomes the description and the given
  // thumbnail replaces the derived one. The site name does not depend on the reply.
  const auto rich = youtube_fallback_metadata(
      "dQw4w9WgXcQ", YoutubeOEmbedResponse{" Song ", "Singer", "https://img.example/t.jpg", ""}, hosts, "7");
  EXPECT_EQ(rich.title, "Song");
  EXPECT_EQ(rich.description, "Singer");
  EXPECT_EQ(rich.site_name, "youtube.com");
  EXPECT_EQ(rich.image, "https://img.example/t.jpg");
}

struct OEmbedCase {
  std::string body;
  // Whether parsing yields a value at all; the fields themselves are not compared.
  bool usable;
};

class OEmbedParseTest : public ::testing::TestWithParam<OEmbedCase> {};

TEST_P(OEmbedParseTest, ReadsOnlyWellFormedReplies) {
  EXPECT_EQ(parse_oembed(GetParam().body).has_value(), GetParam().usable) << GetParam().body;
}

// Unknown keys are ignored even when repeated, but a repeated "title" makes the whole reply
// unusable. A missing title is accepted while an explicit null is not, so absence and null are
// different cases here.
INSTANTIATE_TEST_SUITE_P(Cases, OEmbedParseTest,
                         ::testing::Values(OEmbedCase{R"({"title":"a","extra":1,"extra":2})", true},
                                           OEmbedCase{R"({})", true}, OEmbedCase{R"({"title":null})", false},
                                           OEmbedCase{R"({"title":"a","title":"b"})", false},
                                           OEmbedCase{R"(["title"])", false}, OEmbedCase{"<html>", false}));

TEST(LinkMetadataClock, ReadsZeroBefore1970) {
  using namespace std::chrono;
  // Five seconds before the epoch is clamped to "0" and does not come out as "-5".
  EXPECT_EQ(unix_timestamp_string(system_clock::time_point(seconds(-5))), "0");
  EXPECT_EQ(unix_timestamp_string(system_clock::time_point(seconds(1700000000))), "1700000000");
}

TEST(PageText, HonoursTheDeclaredCharacterSet) {
  // A hex escape takes in as many hex digits as follow it. Here a space and an "m" come next, so
  // each escape stays one byte; a letter from a to f in that place would change the value.
  const std::string latin1_title = "Caf\xe9 cr\xe8me";  // windows-1252 bytes
  const std::string expected = "Caf\u00e9 cr\u00e8me";
  const std::string meta_page = "<meta charset=\"iso-8859-1\"><title>" + latin1_title + "</title>";
  const std::string equiv_page =
      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=latin1\"><title>" + latin1_title + "</title>";
  const std::string plain_page = "<title>" + latin1_title + "</title>";
  // The temporary page lives until the end of the full expression, so the node is still valid
  // while page_title reads it. The next two checks rely on the same rule.
  EXPECT_EQ(page_title(ParsedPage::parse(meta_page, "").document()), expected);
  // The header names a type but no character set, so the http-equiv element in the page has to
  // supply it.
  EXPECT_EQ(page_title(ParsedPage::parse(equiv_page, "text/html").document()), expected);
  EXPECT_EQ(page_title(ParsedPage::parse(plain_page, "text/html; charset=ISO-8859-1").document()), expected);
  // Without any declaration the bytes are read as UTF-8, each bad one replaced.
  EXPECT_EQ(page_title(ParsedPage::parse(plain_page, "text/html").document()), "Caf\uFFFD cr\uFFFDme");
}

// Address literals in every spelling the resolver accepts, classified
// without any connection being made.
struct AddressCase {
  std::string host;
  bool allowed;
};

class AddressPolicyTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressPolicyTest, RefusesEveryNonPublicAddress) {
  const auto parsed = parse_address_literal(GetParam().host, 443);
  // A spelling that cannot be parsed must stop the test here, or a refused row could pass without
  // the policy having been asked.
  ASSERT_TRUE(parsed) << GetParam().host;
  EXPECT_EQ(address_allowed(parsed->get(), AddressPolicy{}), GetParam().allowed) << GetParam().host;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AddressPolicyTest,
    ::testing::Values(AddressCase{"127.0.0.1", false}, AddressCase{"127.1", false}, AddressCase{"2130706433", false},
                      AddressCase{"0x7f.0.0.1", false}, AddressCase{"0.0.0.0", false}, AddressCase{"::1", false},
                      AddressCase{"[::1]", false}, AddressCase{"::", false}, AddressCase{"::ffff:127.0.0.1", false},
                      AddressCase{"::ffff:10.1.2.3", false}, AddressCase{"10.0.0.1", false},
                      AddressCase{"172.16.0.1", false}, AddressCase{"172.31.255.255", false},
                      AddressCase{"192.168.1.1", false}, AddressCase{"169.254.169.254", false},
                      AddressCase{"100.64.0.1", false}, AddressCase{"fd00::1", false}, AddressCase{"fe80::1", false},
                      AddressCase{"224.0.0.1", false}, AddressCase{"ff02::1", false},
                      AddressCase{"255.255.255.255", false}, AddressCase{"64:ff9b::a00:1", false},
                      AddressCase{"93.184.216.34", true}, AddressCase{"172.32.0.1", true},
                      AddressCase{"100.128.0.1", true}, AddressCase{"2606:2800:220:1:248:1893:25c8:1946", true},
                      AddressCase{"::ffff:93.184.216.34", true}));

TEST(AddressPolicy, TheTestAllowanceAdmitsLoopbackOnlyOnItsPort) {
  AddressPolicy policy{true, 8080};
  EXPECT_TRUE(address_allowed(parse_address_literal("127.0.0.1", 8080)->get(), policy));
  EXPECT_FALSE(address_allowed(parse_address_literal("127.0.0.1", 8081)->get(), policy));
  EXPECT_FALSE(address_allowed(parse_address_literal("10.0.0.1", 8080)->get(), policy));
  // A host name is not a literal, so it gives no address instead of being looked up.
  EXPECT_FALSE(parse_address_literal("localhost"));
}

}  // namespace link_metadata_test
}  // namespace pennova::link_metadata

namespace pennova::link_metadata {
namespace link_metadata_test {

// A megabyte of nested elements would keep the parser busy for minutes; the
// metadata at the top of the page is still read.
TEST(PageText, ReadsTheTopOfADeeplyNestedPage) {
  std::string page = R"(<head><meta property="og:title" content="Deep"></head><body>)";
  // 200,000 tags of five bytes make one million bytes, none of them closed, so the nesting depth
  // grows with each tag. The og:title stands before them and has to survive whatever is done to
  // bound the work.
  for (int i = 0; i < 200'000; ++i) page += "<div>";
  const ParsedPage parsed = ParsedPage::parse(page, "text/html");
  EXPECT_EQ(first_meta_content(parsed.document(), "property", "og:title", kTitleLimit), "Deep");
}

}  // namespace link_metadata_test
}  // namespace pennova::link_metadata
