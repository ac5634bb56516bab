// The update manifest served at <origin>/updates/linux/latest.json
// (format described under "Update packages" in README.md).
#pragma once

#include <string>
#include <string_view>

#include "updater/result.hpp"
#include "updater/semver.hpp"

namespace pennova::updater {

struct Manifest {
  SemVer version;
  std::string version_text;  // as written, without a leading "v"
  std::string notes;         // release notes, may be empty
  std::string pub_date;      // RFC 3339 release date, may be empty
  std::string url;           // package address for this platform
  std::string signature;     // minisign signature of the package
};

// The platform key this build looks for, e.g. "linux-x86_64".
std::string current_platform();

Result<Manifest> parse_manifest(std::string_view json_text, std::string_view platform);

}  // namespace pennova::updater
