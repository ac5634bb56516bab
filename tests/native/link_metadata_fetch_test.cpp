// The fetcher against a server of the test's own on 127.0.0.1. No test sends
// traffic anywhere else: refused addresses fail before a socket is opened.
#include <gtest/gtest.h>
#include <curl/curl.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "link_metadata/fetcher.hpp"
#include "loopback_http_server.hpp"

namespace pennova::link_metadata {
namespace link_metadata_fetch_test {

using pennova::test::LoopbackHttpServer;
using Request = LoopbackHttpServer::Request;
using Writer = LoopbackHttpServer::Writer;

// Gives each test a fresh server, and turns results into plain values: a failed fetch becomes an
// object with an error member or the bare error text.
class LinkFetchTest : public ::testing::Test {
 protected:
  LoopbackHttpServer server;

  // Loopback admitted only on the test server's port.
  FetchConfig config() const {
    FetchConfig c;
    c.policy = AddressPolicy{true, server.port()};
    c.timeout = std::chrono::milliseconds(4000);
    return c;
  }
  // The short-link host of the video service played by the test server.
  FetchConfig video_config() const {
    // Page addresses on the test server have this host, so a path such as /dQw4w9WgXcQ is taken
    // for a video id. The oEmbed lookup then goes to the same server.
    FetchConfig c = config();
    c.hosts.short_link = "127.0.0.1";
    c.hosts.oembed_origin = server.origin();
    return c;
  }
  json fetch_json(const std::string& path, const FetchConfig& c) {
    auto result = fetch_link_metadata(server.url(path), c);
    if (!result) return json{{"error", result.error()}};
    return to_json(*result);
  }
  std::string error_of(const std::string& url, const FetchConfig& c) {
    auto result = fetch_link_metadata(url, c);
    return result ? std::string("(no failure)") : result.error();
  }
};

TEST_F(LinkFetchTest, FollowsRedirectsAndResolvesTheImageAgainstTheFinalAddress) {
  server.redirect("/start", "/hop");
  // The first redirect gives a path, this one a full address with status 301, so both forms must
  // be followed. The answered url is the last one, not /start.
  server.redirect("/hop", server.url("/final/page"), 301);
  server.serve_text(
      "/final/page",
      R"(<html><head><meta property="og:title" content="Final"><meta property="og:image" content="/img/a.png">)"
      R"(<meta property="og:site_name" content="The Site"></head></html>)");
  const json m = fetch_json("/start", config());
  EXPECT_EQ(m["url"], server.url("/final/page"));
  EXPECT_EQ(m["title"], "Final");
  EXPECT_EQ(m["image"], server.url("/img/a.png"));
  EXPECT_EQ(m["siteName"], "The Site");
  EXPECT_FALSE(m["fetchedAt"].get<std::string>().empty());
}

TEST_F(LinkFetchTest, SendsItsUserAgentAndAsksForCompressedBodies) {
  std::string head;
  server.on("/ua", [&](const Request& r, const Writer& w) {
    head = r.head;
    w.send(LoopbackHttpServer::response(200, "<title>x</title>"));
  });
  fetch_json("/ua", config());
  EXPECT_NE(head.find("User-Agent: PennovaNotes/0.1 link metadata fetcher"), std::string::npos);
  EXPECT_NE(head.find("gzip"), std::string::npos);
}

TEST_F(LinkFetchTest, AnswersTheHostAsSiteNameWithOneWwwRemoved) {
  // The page names no site, so the site name falls back to the host without its port.
  server.serve_text("/plain", "<title>Plain</title>");
  const json m = fetch_json("/plain", config());
  EXPECT_EQ(m["siteName"], "127.0.0.1");
  EXPECT_EQ(m["description"], nullptr);
  EXPECT_EQ(m["image"], nullptr);
}

TEST_F(LinkFetchTest, RedirectLimitIsFive) {
  // Builds a chain from /r0 to /r6 with one redirect per step. From /r1 it takes five to reach the
  // page, which is allowed; from /r0 it takes six, one too many.
  for (int i = 0; i < 6; ++i) server.redirect("/r" + std::to_string(i), "/r" + std::to_string(i + 1));
  server.serve_text("/r6", "<title>End</title>");
  EXPECT_EQ(fetch_json("/r1", config())["title"], "End");  // five hops
  EXPECT_NE(error_of(server.url("/r0"), config()), "(no failure)");
}

TEST_F(LinkFetchTest, ParsesOnlyAFinalSuccessAnswer) {
  server.serve_text("/missing", "<title>Not found page</title>", 404);
  // A 302 without a Location header leads nowhere, so it counts as the final answer and fails by
  // its status, like the 404. Both bodies carry a title to show that it is not used.
  server.serve_text("/moved-nowhere", "<title>No location</title>", 302);
  EXPECT_EQ(error_of(server.url("/missing"), config()), "The page answered with HTTP status 404.");
  EXPECT_EQ(error_of(server.url("/moved-nowhere"), config()), "The page answered with HTTP status 302.");
}

TEST_F(LinkFetchTest, AVideoLinkFallsBackToOEmbedWhenThePageFails) {
  server.serve_text("/oembed", R"({"title":"Video Title","author_name":"Author","provider_name":"Videos"})");
  const json m = fetch_json("/dQw4w9WgXcQ", video_config());  // the page answers 404
  // This address and the image below are built from the video id; the oEmbed reply holds neither.
  EXPECT_EQ(m["url"], "https://www.youtube.com/watch?v=dQw4w9WgXcQ");
  EXPECT_EQ(m["title"], "Video Title");
  EXPECT_EQ(m["description"], "Author");
  EXPECT_EQ(m["siteName"], "Videos");
  EXPECT_EQ(m["image"], "https://i.ytimg.com/vi/dQw4w9WgXcQ/hqdefault.jpg");
  // The count is asked for by the whole request target, so this also checks that the video address
  // is percent-encoded inside the query, with its ? as %3F and = as %3D.
  EXPECT_EQ(server.hits("/oembed?url=https%3A%2F%2Fwww.youtube.com%2Fwatch%3Fv%3DdQw4w9WgXcQ&format=json"), 1);
}

TEST_F(LinkFetchTest, AnOEmbedReplyOver64KiBCountsAsNoReply) {
  // 70 KiB is 71680 bytes against a limit of 65536. The spaces keep the JSON valid, so only its
  // size can make the reply be dropped, which leaves the fallback title.
  const std::string padding(70 * 1024, ' ');
  server.serve_text("/oembed", R"({"title":"Too big")" + padding + "}");
  EXPECT_EQ(fetch_json("/dQw4w9WgXcQ", video_config())["title"], "YouTube");
}

TEST_F(LinkFetchTest, DeclaredLengthOverTheLimitFailsWithoutReadingTheBody) {
  // Headers only: a client that waited for the body would time out instead.
  server.on("/huge", [](const Request&, const Writer& w) {
    w.send("HTTP/1.1 200 OK\r\nContent-Length: 1000001\r\nConnection: close\r\n\r\n");
    w.hold_open();
  });
  EXPECT_EQ(error_of(server.url("/huge"), config()), "Link preview response is too large.");
}

TEST_F(LinkFetchTest, ABodyOfExactlyTheLimitIsAccepted) {
  const std::string head = "<title>Big</title>";
  // The title markup takes 18 bytes and spaces fill the rest, so the body is exactly kMaxPageBytes
  // long. The limit itself is still allowed; only more than that fails.
  server.serve_text("/exact", head + std::string(kMaxPageBytes - head.size(), ' '));
  EXPECT_EQ(fetch_json("/exact", config())["title"], "Big");
}

// Compresses data in one deflate call. deflateBound gives enough room for Z_FINISH to complete
// without a loop, and total_out then tells how much of the buffer to keep.
std::string gzip(const std::string& data) {
  z_stream z{};
  // Adding 16 to the window bits of 15 makes zlib write a gzip header and trailer instead of its
  // own, as Content-Encoding: gzip requires.
  deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Bodies without a usable length stop at the first byte past the limit; the
// transfer never holds more than the limit plus one piece of the stream.
TEST_F(LinkFetchTest, ChunkedAndCompressedBodiesStopPastTheLimit) {
  server.on("/chunked", [](const Request&, const Writer& w) {
    if (!w.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n")) return;
    const std::string piece(64 * 1024, 'x');
    char size_line[32];
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", piece.size());
    // Run to its end this would send 77 pieces of 65536 bytes, 5046272 in all. When the client
    // hangs up early, send returns false and the handler ends.
    for (std::size_t sent = 0; sent < 5'000'000; sent += piece.size()) {
      if (!w.send(size_line + piece + "\r\n")) return;
    }
    w.send("0\r\n\r\n");
  });
  const std::string bomb = gzip(std::string(200'000'000, '\0'));
  // Shows that the body is small on the wire, so it is the decoded bytes that must be counted.
  ASSERT_LT(bomb.size(), 300'000u);
  server.serve_text("/bomb", bomb, 200, "Content-Encoding: gzip\r\n");

  for (const char* path : {"/chunked", "/bomb"}) {
    const HttpResult r = http_get(server.url(path), config(), kMaxPageBytes);
    EXPECT_FALSE(r.ok) << path;
    EXPECT_TRUE(r.too_large) << path;
    EXPECT_EQ(r.error, "Link preview response is too large.") << path;
    EXPECT_GT(r.bytes_seen, kMaxPageBytes) << path;
    // By default libcurl hands a write callback at most CURL_MAX_WRITE_SIZE bytes at once, so the
    // piece that crosses the limit can overshoot it by no more than that.
    EXPECT_LE(r.bytes_seen, kMaxPageBytes + CURL_MAX_WRITE_SIZE) << path;
    EXPECT_TRUE(r.body.empty()) << path;
    EXPECT_EQ(error_of(server.url(path), config()), "Link preview response is too large.") << path;
  }
}

TEST_F(LinkFetchTest, StoresALatin1TitleCorrectly) {
  // The literal is split after \xe9 because a hex escape takes in every hex digit that follows,
  // and the next letter is e. The charset comes from the header here and from the meta tag in the
  // second page.
  server.serve_text("/latin1",
                    "<html><head><title>Cr\xe8me br\xfbl\xe9"
                    "e</title></head></html>",
                    200, "Content-Type: text/html; charset=ISO-8859-1\r\n");
  server.serve_text("/latin1-meta",
                    "<meta charset=latin1><title>Cr\xe8me br\xfbl\xe9"
                    "e</title>",
                    200, "Content-Type: text/html\r\n");
  EXPECT_EQ(fetch_json("/latin1", config())["title"], "Cr\u00e8me br\u00fbl\u00e9e");
  EXPECT_EQ(fetch_json("/latin1-meta", config())["title"], "Cr\u00e8me br\u00fbl\u00e9e");
}

// With no allowance for loopback every spelling of it is refused before a
// connection is made, and so is a redirect from an admitted server to
// another loopback port.
TEST_F(LinkFetchTest, RefusesLoopbackInEverySpellingWithoutConnecting) {
  server.serve_text("/page", "<title>secret</title>");
  FetchConfig strict = config();
  strict.policy = AddressPolicy{};
  const std::string port = std::to_string(server.port());
  for (const std::string host : {"127.0.0.1", "127.1", "2130706433", "0x7f.0.0.1", "0177.0.0.1", "localhost",
                                 "LOCALHOST", "[::1]", "[::ffff:127.0.0.1]", "[0:0:0:0:0:ffff:7f00:1]"}) {
    EXPECT_EQ(error_of("http://" + host + ":" + port + "/page", strict), kBlockedAddressText) << host;
  }
  EXPECT_EQ(server.connections(), 0);
}

TEST_F(LinkFetchTest, RefusesARedirectToAnotherLoopbackAddress) {
  // A second server has its own port, which the policy from config() does not admit.
  LoopbackHttpServer inside;
  inside.serve_text("/admin", "<title>internal</title>");
  server.redirect("/out", inside.url("/admin"));
  server.redirect("/out-by-name", "http://localhost:" + std::to_string(inside.port()) + "/admin");
  EXPECT_EQ(error_of(server.url("/out"), config()), kBlockedAddressText);
  EXPECT_EQ(error_of(server.url("/out-by-name"), config()), kBlockedAddressText);
  EXPECT_EQ(server.hits("/out"), 1);
  EXPECT_EQ(inside.connections(), 0);
}

TEST_F(LinkFetchTest, FiftyFetchesAtOnceMakeAtMostFourRequestsAtATime) {
  // Counted between the request's arrival and the answer's first byte, so a
  // caller cannot have finished (and freed its turn) while it is counted.
  std::atomic<int> in_flight{0};
  std::atomic<int> peak{0};
  server.on("/slow", [&](const Request&, const Writer& w) {
    const int now = ++in_flight;
    // Raises peak to now unless another thread has already stored as much. A failed exchange loads
    // the current value into seen, so the comparison is repeated with fresh data.
    for (int seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    --in_flight;
    w.send(LoopbackHttpServer::response(200, "<title>slow</title>"));
  });
  FetchConfig c = config();
  c.timeout = std::chrono::seconds(30);  // a loaded machine may be slow to answer fifty calls
  std::vector<std::thread> callers;
  std::atomic<int> answered{0};
  for (int i = 0; i < 50; ++i) {
    callers.emplace_back([&] {
      if (fetch_link_metadata(server.url("/slow"), c).ok()) ++answered;
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(answered.load(), 50);
  EXPECT_EQ(server.hits("/slow"), 50);
  EXPECT_LE(peak.load(), static_cast<int>(kMaxConcurrentFetches));
  EXPECT_GE(peak.load(), 1);
}

// Eight pages of one host that do not answer hold two turns only: a page of
// another host is fetched meanwhile.
TEST_F(LinkFetchTest, SlowPagesOfOneHostLeaveTurnsForOtherHosts) {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int slow_in_flight = 0;
  int slow_peak = 0;
  server.on("/held", [&](const Request&, const Writer& w) {
    // One mutex guards open and both counters. Waiting gives it up, so further held requests can
    // enter and be counted while this one waits.
    std::unique_lock lock(mutex);
    slow_peak = std::max(slow_peak, ++slow_in_flight);
    changed.notify_all();
    changed.wait(lock, [&] { return open; });
    // Lowered before the answer is sent, so a request that takes over the freed turn is not
    // counted beside this one.
    --slow_in_flight;
    lock.unlock();
    w.send(LoopbackHttpServer::response(200, "<title>held</title>"));
  });
  server.on("/quick",
            [](const Request&, const Writer& w) { w.send(LoopbackHttpServer::response(200, "<title>quick</title>")); });
  auto release = [&] {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  };
  FetchConfig c = config();
  c.timeout = std::chrono::seconds(30);
  const std::string held = server.url("/held");  // host 127.0.0.1
  // The same server under another host name: turns are counted by the name in the address, not by
  // the machine behind it.
  const std::string quick = "http://localhost:" + std::to_string(server.port()) + "/quick";

  std::vector<std::thread> callers;
  std::atomic<int> held_answered{0};
  for (int i = 0; i < 8; ++i)
    callers.emplace_back([&] {
      if (fetch_link_metadata(held, c).ok()) ++held_answered;
    });
  {
    std::unique_lock lock(mutex);
    // The quick page is asked for only after two held pages have arrived; otherwise it might
    // simply get in first.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return slow_in_flight >= 2; }))
        << "held pages in flight: " << slow_in_flight;
  }
  std::mutex quick_mutex;
  std::condition_variable quick_done;
  std::optional<json> quick_result;
  callers.emplace_back([&] {
    auto result = fetch_link_metadata(quick, c);
    std::lock_guard lock(quick_mutex);
    quick_result = result ? to_json(*result) : json{{"error", result.error()}};
    quick_done.notify_all();
  });
  bool quick_finished;
  {
    std::unique_lock lock(quick_mutex);
    // Kept for later and not asserted here, because the held pages must be released and the
    // threads joined before a check may end the test.
    quick_finished = quick_done.wait_for(lock, std::chrono::seconds(20), [&] { return quick_result.has_value(); });
  }
  int in_flight_meanwhile;
  {
    std::lock_guard lock(mutex);
    // Read before the release, after which the count falls to zero.
    in_flight_meanwhile = slow_in_flight;
  }
  // Has to come before the joins, as the held handlers do not answer until open is set.
  release();
  for (auto& t : callers) t.join();
  EXPECT_TRUE(quick_finished) << "the other host's page waited for the held host's turns";
  ASSERT_TRUE(quick_result.has_value());
  EXPECT_EQ((*quick_result)["title"], "quick") << quick_result->dump();
  EXPECT_EQ(in_flight_meanwhile, static_cast<int>(kMaxConcurrentFetchesPerHost));
  EXPECT_EQ(slow_peak, static_cast<int>(kMaxConcurrentFetchesPerHost));
  EXPECT_EQ(held_answered.load(), 8);
}

}  // namespace link_metadata_fetch_test
}  // namespace pennova::link_metadata
