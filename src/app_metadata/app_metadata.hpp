// get_app_metadata: the application's version and build number.
#pragma once

#include <optional>
#include <string>

#include "lib/app_context.hpp"

namespace pennova::app_metadata {

// {"version": the package version as text, "buildNumber": the configured
// bundle version unchanged, or null when none is configured}.
shell::json get_app_metadata(const PackageInfo& package, const std::optional<std::string>& bundle_version);

}  // namespace pennova::app_metadata
