// Downloads for the updater over libcurl: HTTPS only (plain http to a
// loopback address only when the caller allows it, which test builds do),
// redirects held to the same rule, the body streamed to callbacks.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace pennova::updater {

// Accepts an https address, or an http address on 127.0.0.1, ::1 or
// localhost when `allow_loopback` is set.
Result<void> check_update_url(std::string_view url, bool allow_loopback);

struct HttpResponse {
  long status = 0;
  std::string body;
};

struct HttpRequest {
  std::string url;
  std::string user_agent = "Pennova";
  bool allow_loopback = false;
  std::uint64_t max_bytes = 1 << 20;
  long connect_timeout_seconds = 30;
  long total_timeout_seconds = 0;  // the whole transfer; 0: no limit
  // A transfer slower than `stall_bytes_per_second` on average over
  // `stall_seconds` has stalled and ends.
  long stall_seconds = 30;
  long stall_bytes_per_second = 1;
  const std::atomic<bool>* cancel = nullptr;
  // Called once when the body starts (or the transfer ends without one),
  // with the announced length when the server gave one.
  std::function<void(std::optional<std::uint64_t>)> on_start;
  std::function<void(std::size_t)> on_chunk;
};

// Any status is returned as a response; transport failures are errors.
Result<HttpResponse> http_get(const HttpRequest& request);

}  // namespace pennova::updater
