// Fetching a page's metadata for a link preview: one HTTP client per call
// (libcurl), at most four calls at once and two for one host, every connection checked against
// the address policy, bodies counted while they stream in.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "link_metadata/address_policy.hpp"
#include "link_metadata/link_metadata.hpp"

namespace pennova::link_metadata {

inline constexpr std::string_view kUserAgent = "PennovaNotes/0.1 link metadata fetcher";
inline constexpr std::size_t kMaxPageBytes = 1'000'000;
inline constexpr std::size_t kMaxOEmbedBytes = 64 * 1024;
inline constexpr unsigned kMaxConcurrentFetches = 4;
inline constexpr unsigned kMaxConcurrentFetchesPerHost = 2;

struct FetchConfig {
  AddressPolicy policy;
  VideoHosts hosts;
  std::chrono::milliseconds timeout{8000};  // per request: connection, headers and body
  long max_redirects = 5;
};

// The build's settings (the loopback allowance is a test-build option).
FetchConfig default_fetch_config();

struct HttpResult {
  bool ok = false;
  std::string error;       // when !ok
  bool too_large = false;  // declared or received body over the limit
  long status = 0;
  std::string final_url;
  std::string content_type;
  std::string body;
  std::size_t bytes_seen = 0;  // decoded bytes handed over by the transfer
};

// One GET with the call's settings. Only a final 2xx answer is ok; a body
// (decoded) over `max_bytes` stops the transfer.
HttpResult http_get(const std::string& url, const FetchConfig& config, std::size_t max_bytes);

// The command: the record, or the failure text.
Result<LinkMetadata> fetch_link_metadata(std::string_view url, const FetchConfig& config);

}  // namespace pennova::link_metadata
