// Link metadata: the record a link preview card shows, and the pure steps
// that build it from a fetched page (address checks, video ids, the
// document's meta elements, text cleaning). The transfer itself lives in
// fetcher.hpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/result.hpp"

#include <gumbo.h>
#include <nlohmann/json.hpp>

namespace pennova::link_metadata {

using json = nlohmann::ordered_json;

inline constexpr std::string_view kInvalidUrlText = "Invalid URL.";
inline constexpr std::string_view kSchemeText = "Only http and https URLs can be previewed.";
inline constexpr std::string_view kTooLargeText = "Link preview response is too large.";

inline constexpr std::size_t kTitleLimit = 160;
inline constexpr std::size_t kDescriptionLimit = 280;
inline constexpr std::size_t kSiteNameLimit = 120;
inline constexpr std::size_t kImageLimit = 2048;

struct LinkMetadata {
  std::string url;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> site_name;
  std::optional<std::string> image;
  std::string fetched_at;
};

// {url, title, description, siteName, image, fetchedAt}, in this order,
// absent values as null.
json to_json(const LinkMetadata& m);

// An absolute URL in its serialised form and the parts the fetcher reads.
struct Url {
  std::string href;    // serialisation: scheme and host in lower case, "/" for an empty path
  std::string scheme;  // lower case
  std::string host;    // lower case, IPv6 in brackets; may be empty
  std::string path;    // starts with "/"
  std::string query;   // without "?"
};

// Parses `text` as an absolute URL (surrounding spaces and controls and
// inner tabs and line breaks are ignored).
std::optional<Url> parse_absolute_url(std::string_view text);
// Resolves `reference` against `base`: an absolute reference stands alone.
std::optional<Url> resolve_url(const Url& base, std::string_view reference);

// The request's address: the parsed URL, or the failure text.
Result<Url> validate_url(std::string_view text);

// Host names of the video service, by role. Configuration, so tests can
// point the oEmbed endpoint at a loopback server.
struct VideoHosts {
  std::string short_link = "youtu.be";
  std::string main = "youtube.com";  // bare form of the main web host
  std::string no_cookie = "youtube-nocookie.com";
  std::string image = "i.ytimg.com";
  std::string oembed_origin = "https://www.youtube.com";  // scheme and host of /oembed

  std::string watch_url(std::string_view id) const;      // https://www.<main>/watch?v=<id>
  std::string oembed_url(std::string_view id) const;     // <origin>/oembed?url=<watch>&format=json
  std::string thumbnail_url(std::string_view id) const;  // https://<image>/vi/<id>/hqdefault.jpg
};

std::optional<std::string> normalize_video_id(std::string_view text);
std::optional<std::string> extract_youtube_video_id(const Url& url, const VideoHosts& hosts);

// The part of an oEmbed reply that is read; nothing when the reply is not
// JSON, a listed key holds a non-text value or appears twice.
struct YoutubeOEmbedResponse {
  std::string title, author_name, thumbnail_url, provider_name;
};
std::optional<YoutubeOEmbedResponse> parse_oembed(std::string_view body);

// Text helpers; limits count code points.
std::optional<std::string> clean_text(std::string_view text, std::size_t limit);
std::optional<std::string> absolute_url(const Url& base, const std::optional<std::string>& candidate);

// Document helpers over a gumbo tree.
std::optional<std::string> first_meta_content(const GumboNode* document, std::string_view attribute,
                                              std::string_view value, std::size_t limit);
std::optional<std::string> page_title(const GumboNode* document);

// The record of a fetched page: `final_url` is the address after redirects,
// `request_video_id` the id found in the requested address.
LinkMetadata metadata_from_document(const GumboNode* document, const Url& final_url,
                                    const std::optional<std::string>& request_video_id,
                                    const std::optional<YoutubeOEmbedResponse>& oembed, const VideoHosts& hosts,
                                    std::string fetched_at);

LinkMetadata youtube_fallback_metadata(std::string_view video_id, const std::optional<YoutubeOEmbedResponse>& oembed,
                                       const VideoHosts& hosts, std::string fetched_at);

std::string unix_timestamp_string(std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace pennova::link_metadata
