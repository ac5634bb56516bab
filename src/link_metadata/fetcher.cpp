/*
 * Turns the text of a link into a preview record: the address is validated, a turn is taken for
 * its host, and libcurl fetches the oEmbed reply for a recognised video link and then the page. A
 * Transfer on the stack of http_get carries the state of one request; the callbacks fill it while
 * curl_easy_perform runs, and http_get then decides between success and an error text. Apart from
 * libcurl's one-time set-up, the turns are the only state shared between calls, held behind a
 * mutex. A failed page still gives a record when the link named a video.
 */
#include "link_metadata/fetcher.hpp"

#include <curl/curl.h>

#include <cctype>
#include <cstdlib>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "link_metadata/page_text.hpp"
#include "shell/core/test_switches.hpp"

namespace pennova::link_metadata {

namespace {

// http_get calls this before it creates a handle. The once flag makes concurrent first calls wait
// until the set-up has finished.
void curl_global() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// At most kMaxConcurrentFetches calls fetch at once, and at most
// kMaxConcurrentFetchesPerHost of them for one host, so that slow pages of one
// host cannot hold every turn; the others wait their turn.
class FetchSlots {
 public:
  void acquire(const std::string& host) {
    std::unique_lock lock(mutex_);
    // Looking up per_host_[host] may create an entry of zero, but a host at zero passes the test
    // and is raised to one below, so no zero entry stays behind.
    free_.wait(lock, [&] { return used_ < kMaxConcurrentFetches && per_host_[host] < kMaxConcurrentFetchesPerHost; });
    ++used_;
    ++per_host_[host];
  }
  void release(const std::string& host) {
    {
      std::lock_guard lock(mutex_);
      --used_;
      // Erasing at zero keeps the map to the hosts that hold a turn now, instead of growing with
      // each host ever fetched.
      if (--per_host_[host] == 0) per_host_.erase(host);
    }
    // Waiters differ in what they wait for (any turn, or one for their host).
    free_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable free_;
  unsigned used_ = 0;
  std::unordered_map<std::string, unsigned> per_host_;
};

FetchSlots& slots() {
  static FetchSlots s;
  return s;
}

// Ties one turn to a scope, so each return path of fetch_link_metadata gives it back. Copying is
// deleted because a second destructor would release the same turn twice.
class SlotGuard {
 public:
  explicit SlotGuard(std::string host) : host_(std::move(host)) { slots().acquire(host_); }
  ~SlotGuard() { slots().release(host_); }
  SlotGuard(const SlotGuard&) = delete;
  SlotGuard& operator=(const SlotGuard&) = delete;

 private:
  // Owned copy, so that release counts down the same key that acquire counted up.
  std::string host_;
};

struct Transfer {
  // Borrowed from the caller of http_get, which outlives the transfer.
  const FetchConfig* config;
  std::size_t max_bytes;
  HttpResult result;
  // Stays set once an address was refused, even if libcurl then connects to another address of the
  // same host.
  bool blocked = false;
  // The response whose headers are being read.
  long status = 0;
  // -1 means no usable length was announced, which can never exceed the limit.
  long long declared_length = -1;
  bool encoded = false;
};

bool header_is(std::string_view line, std::string_view name) {
  // The size test comes first so that the index of the colon is inside the line. `name` must be
  // given in lower case, since only the line's letters are lowered.
  if (line.size() <= name.size() || line[name.size()] != ':') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return false;
  }
  return true;
}

std::string_view header_value(std::string_view line) {
  auto v = line.substr(line.find(':') + 1);
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' ')) v.remove_suffix(1);
  return v;
}

// Reads each response's headers; a 2xx answer that announces a body over
// the limit ends the transfer before its body is read. A coded body's
// declared length says nothing about its decoded size.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  const std::string_view line(data, n);
  // A status line starts a new response, such as the one after a redirect, so what the previous
  // response announced is forgotten here.
  if (line.starts_with("HTTP/")) {
    t->status = 0;
    t->declared_length = -1;
    t->encoded = false;
    const auto sp = line.find(' ');
    // For "HTTP/1.1 200 OK" the space is at 8 and the three characters from 9 give 200.
    if (sp != std::string_view::npos) t->status = std::atol(std::string(line.substr(sp + 1, 3)).c_str());
  } else if (header_is(line, "content-length")) {
    const std::string v(header_value(line));
    char* end = nullptr;
    const long long len = std::strtoll(v.c_str(), &end, 10);
    // Only a value that is a number to its end counts; "12abc" leaves the length at -1, and
    // on_write still enforces the limit.
    if (end && *end == '\0' && !v.empty()) t->declared_length = len;
  } else if (header_is(line, "content-encoding")) {
    const auto v = header_value(line);
    t->encoded = !v.empty() && v != "identity";
  } else if (line == "\r\n" || line == "\n") {
    const bool success = t->status >= 200 && t->status < 300;
    if (success && !t->encoded && t->declared_length > static_cast<long long>(t->max_bytes)) {
      t->result.too_large = true;
      // Any return other than n makes libcurl abort with a write error; too_large tells http_get
      // the real reason.
      return 0;
    }
  }
  return n;
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  t->result.bytes_seen += n;
  // Checked before appending, so the body never grows past the limit, while a body of exactly
  // max_bytes passes. With 990000 bytes held and a limit of 1000000, a chunk of 16384 would make
  // 1006384 and is refused, though bytes_seen has counted it.
  if (t->result.body.size() + n > t->max_bytes) {
    t->result.too_large = true;
    return 0;  // ends the transfer
  }
  t->result.body.append(data, n);
  return n;
}

// Every connection, on every hop and for every address tried, is opened
// here: an address the policy refuses never gets a socket.
curl_socket_t on_open_socket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  auto* t = static_cast<Transfer*>(user);
  if (purpose != CURLSOCKTYPE_IPCXN || !address_allowed(&address->addr, t->config->policy)) {
    t->blocked = true;
    // Refuses this one address; libcurl may go on to the next address of the host, which comes
    // through here again.
    return CURL_SOCKET_BAD;
  }
  return ::socket(address->family, address->socktype, address->protocol);
}

std::string status_text(long status) { return "The page answered with HTTP status " + std::to_string(status) + "."; }

}  // namespace

FetchConfig default_fetch_config() {
  FetchConfig c;
#if defined(PENNOVA_LINK_PREVIEW_ALLOW_LOOPBACK) && PENNOVA_LINK_PREVIEW_ALLOW_LOOPBACK
  c.policy.allow_loopback = true;
#endif
  // Test builds: the end-to-end tests name the one loopback port their page
  // server listens on; every other loopback port stays refused.
  if (const char* port = shell::test_switch("PENNOVA_TEST_LINK_PREVIEW_LOOPBACK_PORT")) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(port, &end, 10);
    // The whole text must be a number from 1 to 65535: "8080x" stops at the x, and 0 or 65536 is
    // out of range, so each leaves the policy as it was.
    if (end && *end == '\0' && value > 0 && value <= 65535) {
      c.policy.allow_loopback = true;
      c.policy.loopback_port = static_cast<std::uint16_t>(value);
    }
  }
  return c;
}

HttpResult http_get(const std::string& url, const FetchConfig& config, std::size_t max_bytes) {
  curl_global();
  // Declared before the handle, so it outlives the handle whose callbacks point to it.
  Transfer t{&config, max_bytes, {}};
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) {
    t.result.error = "The HTTP client could not be created.";
    return t.result;
  }
  char error_buffer[CURL_ERROR_SIZE] = {};
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  // Keeps libcurl from using signals for its timeouts, which matters when several threads fetch at
  // once.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, std::string(kUserAgent).c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, config.max_redirects);
  // One budget for the whole transfer: all redirect hops share it.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(config.timeout.count()));
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  // every coding this libcurl decodes
  // Answers of 400 and above end as CURLE_HTTP_RETURNED_ERROR, without their body being collected.
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  // No proxy: a proxy would make the connection on our behalf, past the
  // address check.
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &t);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);

  const CURLcode code = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &t.result.status);
  // The string belongs to the handle, so it is copied before the handle is cleaned up.
  if (char* final_url = nullptr; curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &final_url) == CURLE_OK && final_url) {
    t.result.final_url = final_url;
  }
  if (char* type = nullptr; curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) {
    t.result.content_type = type;
  }
  // Tested before the curl code, because a callback that stops the transfer shows up there only as
  // a general write error.
  if (t.result.too_large) {
    t.result.error = std::string(kTooLargeText);
    t.result.body.clear();
    return t.result;
  }
  if (code != CURLE_OK) {
    // A refused address explains only a failure to connect. If another address of the host worked
    // and the page answered 404, the status is reported instead.
    if (t.blocked && (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST)) {
      t.result.error = std::string(kBlockedAddressText);
    } else if (code == CURLE_HTTP_RETURNED_ERROR) {
      t.result.error = status_text(t.result.status);
    } else {
      t.result.error = error_buffer[0] ? error_buffer : curl_easy_strerror(code);
    }
    t.result.body.clear();
    return t.result;
  }
  // Reached by answers libcurl does not count as errors, such as a 304 or a redirect status
  // without a Location.
  if (t.result.status < 200 || t.result.status >= 300) {
    t.result.error = status_text(t.result.status);
    t.result.body.clear();
    return t.result;
  }
  t.result.ok = true;
  return t.result;
}

Result<LinkMetadata> fetch_link_metadata(std::string_view text, const FetchConfig& config) {
  auto validated = validate_url(text);
  if (!validated) return std::move(validated).take_error();
  const Url request = std::move(validated).value();
  const auto video_id = extract_youtube_video_id(request, config.hosts);

  // Taken after validation, so a bad address uses no turn. One turn covers both requests below;
  // with the default timeout of 8000 ms each, it can be held for about 16 seconds.
  SlotGuard slot(request.host);
  std::optional<YoutubeOEmbedResponse> oembed;
  if (video_id) {
    HttpResult reply = http_get(config.hosts.oembed_url(*video_id), config, kMaxOEmbedBytes);
    // A failed or unreadable oEmbed reply is not an error; the page is fetched all the same.
    if (reply.ok) oembed = parse_oembed(reply.body);
  }

  HttpResult page = http_get(request.href, config, kMaxPageBytes);
  if (!page.ok) {
    if (video_id) return youtube_fallback_metadata(*video_id, oembed, config.hosts, unix_timestamp_string());
    return fail(page.error);
  }
  auto final_url = parse_absolute_url(page.final_url);
  // Relative image addresses need a base, so the requested address stands in when the final one
  // cannot be parsed.
  if (!final_url) final_url = request;
  const ParsedPage parsed = ParsedPage::parse(page.body, page.content_type);
  return metadata_from_document(parsed.document(), *final_url, video_id, oembed, config.hosts, unix_timestamp_string());
}

}  // namespace pennova::link_metadata
