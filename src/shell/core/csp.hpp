// The content security policy of the application's own pages.
#pragma once

#include <string>
#include <vector>

namespace pennova::shell {

// Scripts only from the application's scheme plus the given inline-script
// hashes ("'sha256-…'") and WebAssembly; images from the application, the
// asset scheme, data: and https:; frames only from the video player's host
// (plus `extra_frame_source`, which only the end-to-end tests set).
inline constexpr const char* kVideoEmbedOrigin = "https://www.youtube-nocookie.com";

// The web service's origin when the build names none.
inline constexpr const char* kDefaultServiceOrigin = "https://api.pennova.app";

// Where the page may connect besides the application itself: the web service
// only. `service_origin` is the build's setting (empty: the default origin);
// a plain-http loopback service, and loopback ports at all, only in builds
// that allow loopback (run and test builds), as the interface itself decides.
struct ConnectSources {
  std::string service_origin;
  bool allow_loopback = false;
};

// The origin the page may connect to for `sources` (its scheme, host and port only).
std::string service_connect_origin(const ConnectSources& sources);

std::string content_security_policy(const std::vector<std::string>& inline_script_hashes,
                                    const std::string& extra_frame_source = {}, const ConnectSources& connect = {});

}  // namespace pennova::shell
