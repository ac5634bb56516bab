/*
 * Checks the embedded web interface, the content security policy and the configuration built into
 * the program. The table tests pack a few files into one compressed blob, reduce a request to a
 * path, resolve that to an entry and decompress the entry's content. The policy tests build the
 * policy text and search it for exact source lists, since one extra source would widen what a page
 * may do. The configuration test pins the real embedded values, so a change to the configuration
 * needs a matching change here.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "lib/app_context.hpp"
#include "shell/core/asset_table.hpp"
#include "shell/core/brotli.hpp"
#include "shell/core/csp.hpp"

namespace asset_table_test {

using namespace pennova::shell;

// A small table built the way the build packs the web interface.
struct Packed {
  std::string blob;
  std::vector<std::string> paths;
  std::vector<EmbeddedAsset> entries;
  AssetTable table;

  explicit Packed(std::vector<std::pair<std::string, std::string>> files) {
    // All paths are stored before any c_str() is taken below. Growing the vector later would move
    // the strings and could leave earlier pointers dangling, because short strings keep their
    // characters inside the string object.
    for (const auto& [path, content] : files) paths.push_back(path);
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::string packed = brotli_compress(files[i].second);
      // The offset is the blob's size before this file is appended: the first entry starts at 0,
      // the second at the packed size of the first. Appending before this line would make each
      // offset point past its own data.
      entries.push_back({paths[i].c_str(), static_cast<std::uint32_t>(blob.size()),
                         static_cast<std::uint32_t>(packed.size()),
                         static_cast<std::uint32_t>(files[i].second.size())});
      blob += packed;
    }
    // The blob's address is taken only after the last append, because growing the string can move
    // its bytes. Entry offsets count from this address, so blob must stay alive and unchanged
    // while the table is used.
    table = AssetTable(EmbeddedAssets{entries, reinterpret_cast<const unsigned char*>(blob.data()), {}});
  }
};

struct LookupCase {
  const char* request;
  const char* answered_by;
};

class AssetLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(AssetLookup, FollowsTheLookupOrder) {
  static const Packed packed({{"/index.html", "<start>"},
                              {"/assets/index-DT-uZe6U.js", "console.log(1)"},
                              {"/about.html", "about"},
                              {"/docs/index.html", "docs"},
                              {"/favicon.ico", "ico"}});
  const auto found = packed.table.resolve(request_path_of(GetParam().request));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->path, GetParam().answered_by) << GetParam().request;
}

// A path without a file of its own is tried with .html added (/about) and as a folder with
// index.html (/docs); what still matches nothing, such as /focused/abc, gets /index.html. Query
// and fragment are cut off, and percent escapes are decoded: %69 is i, so /fav%69con.ico finds
// /favicon.ico. Case counts, so /Favicon.ico falls through to the start page.
INSTANTIATE_TEST_SUITE_P(
    Order, AssetLookup,
    ::testing::Values(LookupCase{"/", "/index.html"}, LookupCase{"", "/index.html"},
                      LookupCase{"/index.html", "/index.html"},
                      LookupCase{"/assets/index-DT-uZe6U.js", "/assets/index-DT-uZe6U.js"},
                      LookupCase{"/assets/index-DT-uZe6U.js?v=2#x", "/assets/index-DT-uZe6U.js"},
                      LookupCase{"/about", "/about.html"}, LookupCase{"/docs", "/docs/index.html"},
                      LookupCase{"/docs/", "/docs/index.html"}, LookupCase{"/focused/abc", "/index.html"},
                      LookupCase{"/focused/abc/bubble?orgId=o", "/index.html"}, LookupCase{"/auth", "/index.html"},
                      LookupCase{"/fav%69con.ico", "/favicon.ico"}, LookupCase{"/Favicon.ico", "/index.html"}));

TEST(AssetTable, DecompressesPerRequestAndRejectsDamagedData) {
  const std::string big(100000, 'x');
  Packed packed({{"/index.html", "<html>"}, {"/big.txt", big}});
  const auto* entry = packed.table.find("/big.txt");
  ASSERT_NE(entry, nullptr);
  EXPECT_LT(entry->size, entry->raw_size);
  EXPECT_EQ(packed.table.content(*entry), big);
  EXPECT_EQ(packed.table.find("/missing"), nullptr);
  EmbeddedAsset damaged = *entry;
  // One byte more than the data unpacks to, 100001 instead of 100000. The mismatch must give no
  // content rather than a shortened or padded one.
  damaged.raw_size += 1;
  EXPECT_FALSE(packed.table.content(damaged).has_value());
}

TEST(AssetTable, TheBuiltInterfaceIsEmbedded) {
  const AssetTable table(embedded_assets());
  ASSERT_GT(table.size(), 1u);
  const auto* index = table.find("/index.html");
  ASSERT_NE(index, nullptr);
  const auto html = table.content(*index);
  ASSERT_TRUE(html.has_value());
  EXPECT_NE(html->find("<html"), std::string::npos);
  for (const auto& e : table.entries()) {
    EXPECT_EQ(e.path[0], '/');
    EXPECT_TRUE(table.content(e).has_value()) << e.path;
  }
}

struct MimeCase {
  const char* path;
  const char* type;
};

class MimeTypes : public ::testing::TestWithParam<MimeCase> {};

TEST_P(MimeTypes, ByExtension) { EXPECT_EQ(mime_type_for(GetParam().path), GetParam().type); }

// Extensions compare without regard to case (a.CSS). A dot in a folder name or at the start of the
// file name does not begin an extension, so /dir.v2/README and /.hidden get the general binary
// type.
INSTANTIATE_TEST_SUITE_P(Extensions, MimeTypes,
                         ::testing::Values(MimeCase{"/index.html", "text/html; charset=utf-8"},
                                           MimeCase{"/assets/a.js", "text/javascript; charset=utf-8"},
                                           MimeCase{"/assets/a.CSS", "text/css; charset=utf-8"},
                                           MimeCase{"/icon.svg", "image/svg+xml"}, MimeCase{"/a.png", "image/png"},
                                           MimeCase{"/f.woff2", "font/woff2"}, MimeCase{"/m.wasm", "application/wasm"},
                                           MimeCase{"/x.json", "application/json"},
                                           MimeCase{"/dir.v2/README", "application/octet-stream"},
                                           MimeCase{"/.hidden", "application/octet-stream"},
                                           MimeCase{"/a.mp4", "video/mp4"}));

TEST(ContentSecurityPolicy, ScriptsOnlyFromTheAppAndHashedInlineScripts) {
  const std::string csp = content_security_policy({"'sha256-abc='"});
  EXPECT_NE(csp.find("script-src 'self' 'wasm-unsafe-eval' 'sha256-abc='"), std::string::npos);
  EXPECT_NE(csp.find("img-src 'self' asset: data: blob: https:"), std::string::npos);
  // The text unsafe-eval' also occurs inside 'wasm-unsafe-eval', five characters in, after
  // "wasm-". The first match must be that one; a plain 'unsafe-eval' ahead of it would be found
  // earlier and break the equality.
  EXPECT_EQ(csp.find("unsafe-eval'"), csp.find("wasm-unsafe-eval'") + 5);
  EXPECT_NE(csp.find("object-src 'none'"), std::string::npos);
}

TEST(ContentSecurityPolicy, FramesOnlyFromTheVideoPlayersHost) {
  const std::string csp = content_security_policy({});
  // The semicolon straight after the host shows that no other frame source follows it. An origin
  // given as second argument is added behind the host, and the list ends there again.
  EXPECT_NE(csp.find("; frame-src https://www.youtube-nocookie.com;"), std::string::npos);
  EXPECT_EQ(csp.find("frame-src 'self'"), std::string::npos);
  EXPECT_EQ(csp.find("frame-src https:;"), std::string::npos);
  const std::string with_test_server = content_security_policy({}, "http://127.0.0.1:4321");
  EXPECT_NE(with_test_server.find("; frame-src https://www.youtube-nocookie.com http://127.0.0.1:4321;"),
            std::string::npos);
}

TEST(AppContext, BuildsFromTheEmbeddedConfiguration) {
  const auto ctx = pennova::build_app_context();
  EXPECT_EQ(ctx->config.product_name, "Pennova");
  EXPECT_EQ(ctx->config.identifier, "co.kavri.pennova");
  EXPECT_EQ(ctx->package.version_text(), "0.1.21");
  EXPECT_EQ(ctx->config.version, ctx->package.version_text());
  EXPECT_FALSE(ctx->config.bundle_version.has_value());
  ASSERT_EQ(ctx->config.windows.size(), 1u);
  const auto& main = ctx->config.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_TRUE(main.create);
  EXPECT_FALSE(main.visible);
  EXPECT_EQ(main.title, "");
  EXPECT_EQ(std::tie(main.width, main.height, main.min_width, main.min_height), std::make_tuple(880, 650, 768, 400));
  EXPECT_TRUE(main.transparent);
  EXPECT_EQ(ctx->config.asset_scope, std::vector<std::string>{"$APPDATA/attachments/**/*"});
  EXPECT_EQ(ctx->config.deep_link_schemes, std::vector<std::string>{"pennova"});
  EXPECT_EQ(ctx->config.sql_preload, std::vector<std::string>{"sqlite:notes.db"});
  // An exact count, so a grant added to or removed from the embedded permissions fails here until
  // the number is updated.
  EXPECT_EQ(ctx->permissions->table().grant_count(), 144u);
  EXPECT_NE(ctx->content_security_policy.find("script-src"), std::string::npos);
}

TEST(PackageInfo, ParsesSemanticVersions) {
  EXPECT_EQ(pennova::PackageInfo::parse("P", "0.1.21").version_text(), "0.1.21");
  const auto p = pennova::PackageInfo::parse("P", "2.0.10-rc.1+build.7");
  EXPECT_EQ(std::tie(p.version.major, p.version.minor, p.version.patch), std::make_tuple(2u, 0u, 10u));
  EXPECT_EQ(p.version.prerelease, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(p.version.build, "build.7");
  EXPECT_EQ(p.version_text(), "2.0.10-rc.1+build.7");
  // Exactly three numeric parts are accepted: too few, a fourth, an empty part, a letter, a
  // leading zero as in 01 and a v prefix each throw.
  for (const char* bad : {"", "1", "1.2", "1.2.x", "01.2.3", "1.2.3.4", "1..3", "v1.2.3"}) {
    EXPECT_THROW(pennova::PackageInfo::parse("P", bad), std::runtime_error) << bad;
  }
}

struct ConnectCase {
  const char* name;
  ConnectSources sources;
  const char* connect_src;
};

class ContentSecurityPolicyConnect : public ::testing::TestWithParam<ConnectCase> {};

// The page connects to the application and the web service only; loopback
// ports only in builds that allow loopback.
TEST_P(ContentSecurityPolicyConnect, AdmitsTheServiceAndLoopbackOnlyWhereAllowed) {
  const auto& c = GetParam();
  const std::string csp = content_security_policy({}, {}, c.sources);
  const auto start = csp.find("connect-src ");
  ASSERT_NE(start, std::string::npos) << csp;
  // The end is exclusive, so the semicolon is left out. Were this the last directive with no
  // semicolon after it, end would be npos and substr would stop at the end of the policy.
  const auto end = csp.find(';', start);
  EXPECT_EQ(csp.substr(start, end - start), c.connect_src) << c.name;
}

// A refused origin is replaced by the default service rather than dropped. Refused are loopback
// without the flag, plain http to another host even with it, and an origin with a path, so the
// text after it cannot add a directive. A lone trailing slash is accepted and removed. With the
// flag, three loopback forms follow the service.
INSTANTIATE_TEST_SUITE_P(
    Builds, ContentSecurityPolicyConnect,
    ::testing::Values(
        ConnectCase{"release, default origin", {"", false}, "connect-src 'self' asset: https://api.pennova.app"},
        ConnectCase{"release, own https origin",
                    {"https://sync.example.org/", false},
                    "connect-src 'self' asset: https://sync.example.org"},
        ConnectCase{"release, https origin with port",
                    {"https://sync.example.org:8443", false},
                    "connect-src 'self' asset: https://sync.example.org:8443"},
        ConnectCase{"release given a loopback origin",
                    {"http://127.0.0.1:8787", false},
                    "connect-src 'self' asset: https://api.pennova.app"},
        ConnectCase{"release given https on localhost",
                    {"https://localhost:9", false},
                    "connect-src 'self' asset: https://api.pennova.app"},
        ConnectCase{"plain http off loopback",
                    {"http://sync.example.org", true},
                    "connect-src 'self' asset: https://api.pennova.app http://127.0.0.1:* http://localhost:* "
                    "http://[::1]:*"},
        ConnectCase{"an origin with a path",
                    {"https://sync.example.org/api; script-src *", false},
                    "connect-src 'self' asset: https://api.pennova.app"},
        ConnectCase{"test build, loopback origin",
                    {"http://127.0.0.1:8787", true},
                    "connect-src 'self' asset: http://127.0.0.1:8787 http://127.0.0.1:* http://localhost:* "
                    "http://[::1]:*"},
        ConnectCase{"test build, default origin",
                    {"", true},
                    "connect-src 'self' asset: https://api.pennova.app http://127.0.0.1:* http://localhost:* "
                    "http://[::1]:*"}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in these names, so "release,
      // default origin" becomes release__default_origin. The cast is needed because isalnum is
      // undefined for a negative char.
      std::string name;
      for (char ch : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

TEST(ContentSecurityPolicy, NoBuildAdmitsEveryHttpsOrigin) {
  for (bool loopback : {false, true}) {
    const std::string csp = content_security_policy({}, {}, ConnectSources{"", loopback});
    const auto start = csp.find("connect-src ");
    const std::string connect = csp.substr(start, csp.find(';', start) - start);
    EXPECT_EQ(connect.find("https: "), std::string::npos) << connect;
    EXPECT_FALSE(connect.ends_with("https:")) << connect;
  }
}

}  // namespace asset_table_test
