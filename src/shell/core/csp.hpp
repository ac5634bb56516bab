// The content security policy of the application's own pages.
#pragma once

#include <string>
#include <vector>

namespace pennova::shell {

// Scripts only from the application's scheme plus the given inline-script
// hashes ("'sha256-…'") and WebAssembly; images from the application, the
// asset scheme, data: and https:.
std::string content_security_policy(const std::vector<std::string>& inline_script_hashes);

}  // namespace pennova::shell
