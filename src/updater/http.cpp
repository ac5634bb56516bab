/*
 * Fetches one address with a blocking libcurl transfer and returns the whole body in memory.
 * http_get() checks the address, then shares one Transfer on its stack with the callbacks:
 * on_write() collects and reports the body, on_progress() polls the cancel flag. Afterwards the
 * curl result is turned into a message, with the more specific causes tested before the general
 * one. The request's callbacks run on the calling thread.
 */
#include "updater/http.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace pennova::updater {
namespace {

void curl_global() {
  // libcurl needs its global setup before the first handle; call_once keeps that to one run even
  // when two threads start downloads together.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlParts {
  std::string scheme, host;
};

std::optional<UrlParts> split_url(std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> h(curl_url(), curl_url_cleanup);
  // Uses curl's own parser, so the check and the transfer read an address alike. With no flags
  // set, an address without a scheme is refused.
  if (!h || curl_url_set(h.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) return std::nullopt;
  UrlParts parts;
  for (auto [part, out] : {std::pair{CURLUPART_SCHEME, &parts.scheme}, std::pair{CURLUPART_HOST, &parts.host}}) {
    char* v = nullptr;
    if (curl_url_get(h.get(), part, &v, 0) != CURLUE_OK) return std::nullopt;
    *out = v;
    curl_free(v);
  }
  return parts;
}

struct Transfer {
  const HttpRequest* req;
  CURL* curl;
  HttpResponse response;
  bool started = false;
  bool too_large = false;

  void start() {
    // Reached from the first body part and again at the end of http_get(), so the flag keeps
    // on_start to one call.
    if (started) return;
    started = true;
    if (!req->on_start) return;
    // curl reports -1 for an unknown length, which is passed on as an empty optional.
    curl_off_t len = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
    req->on_start(len >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(len)) : std::nullopt);
  }
};

size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // Tested before appending, so the body never exceeds the limit: with 900 bytes held and a limit
  // of 1000, a part of 200 is refused. Returning 0 makes curl stop with a general write error,
  // hence the separate flag.
  if (t->response.body.size() + n > t->req->max_bytes) {
    t->too_large = true;
    return 0;
  }
  long status = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  const bool success = status >= 200 && status < 300;  // error pages are kept quietly
  if (success) t->start();
  t->response.body.append(data, n);
  if (success && t->req->on_chunk) t->req->on_chunk(n);
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  // A nonzero return aborts the transfer; without a cancel flag it runs on.
  return t->req->cancel && t->req->cancel->load() ? 1 : 0;
}

}  // namespace

Result<void> check_update_url(std::string_view url, bool allow_loopback) {
  auto parts = split_url(url);
  if (!parts) return fail("\"" + std::string(url) + "\" is not a valid update address.");
  if (parts->scheme == "https") return {};
  // The host is compared as exact text, and curl hands back an IPv6 host with its brackets.
  bool loopback = parts->host == "127.0.0.1" || parts->host == "localhost" || parts->host == "[::1]";
  if (parts->scheme == "http" && allow_loopback && loopback) return {};
  return fail("Refusing the update address \"" + std::string(url) + "\": only https addresses are allowed.");
}

Result<HttpResponse> http_get(const HttpRequest& req) {
  if (auto ok = check_update_url(req.url, req.allow_loopback); !ok) return fail(ok.error());
  curl_global();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return fail("Could not start a download.");
  Transfer t{&req, curl.get(), {}};
  const char* protocols = req.allow_loopback ? "http,https" : "https";
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");  // a redirect never leaves https
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  // Keeps curl from using signals for timeouts, which would be unsafe in a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, req.connect_timeout_seconds);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, req.total_timeout_seconds);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, req.stall_bytes_per_second);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, req.stall_seconds);
  curl_easy_setopt(c, CURLOPT_USERAGENT, req.user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  // Progress callbacks are off by default; without this the cancel flag would never be read.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  // Lets curl refuse an announced length that is too large before any body arrives; on_write()
  // covers unannounced ones. The test keeps the cast to a signed type from overflowing.
  if (req.max_bytes < static_cast<std::uint64_t>(INT64_MAX))
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(req.max_bytes));
  CURLcode rc = curl_easy_perform(c);
  if (t.too_large || rc == CURLE_FILESIZE_EXCEEDED)
    return fail("The download from " + req.url + " is larger than allowed.");
  if (rc == CURLE_ABORTED_BY_CALLBACK) return fail("The download was cancelled.");
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    double elapsed = 0;
    curl_easy_getinfo(c, CURLINFO_TOTAL_TIME, &elapsed);
    // curl uses one code for its timeouts, so the elapsed time tells them apart. With a limit of
    // 60 seconds, 59.6 counts as the overall limit and 31 as a stall.
    if (req.total_timeout_seconds > 0 && elapsed >= static_cast<double>(req.total_timeout_seconds) - 0.5)
      return fail(req.url + " did not answer within " + std::to_string(req.total_timeout_seconds) + " seconds.");
    return fail("The download from " + req.url + " stalled (less than " + std::to_string(req.stall_bytes_per_second) +
                " bytes a second for " + std::to_string(req.stall_seconds) + " seconds).");
  }
  if (rc == CURLE_UNSUPPORTED_PROTOCOL)
    return fail("Refusing to follow " + req.url + " to an address that is not https.");
  if (rc != CURLE_OK) return fail("Download of " + req.url + " failed: " + curl_easy_strerror(rc));
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &t.response.status);
  // A successful answer with an empty body never reaches on_write(), so on_start is called here.
  if (t.response.status >= 200 && t.response.status < 300) t.start();
  // A member is not moved implicitly on return; without the move the whole body would be copied.
  return std::move(t.response);
}

}  // namespace pennova::updater
