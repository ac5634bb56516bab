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

std::string content_security_policy(const std::vector<std::string>& inline_script_hashes,
                                    const std::string& extra_frame_source = {});

}  // namespace pennova::shell
