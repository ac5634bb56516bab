// The update manifest served at <origin>/updates/linux/latest.json
// (format described under "Update packages" in README.md).
#pragma once

#include <string>
#include <string_view>

#include "common/result.hpp"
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

// The signed part of a release: the signature's trusted comment names the
// version and the platform of the package it signs, as space- or
// tab-separated fields "version:<semver> platform:<key>" (other fields, such
// as minisign's own "timestamp:" and "file:", may come too). The manifest
// itself is not signed, so its version counts only when the signature says
// the same: a release is accepted when the signed version equals the
// manifest's, is above `running`, and the signed platform is `platform`.
// This keeps an old signed package from being served as a new version.
Result<void> check_signed_release(std::string_view trusted_comment, const Manifest& manifest, std::string_view platform,
                                  const SemVer& running);

}  // namespace pennova::updater
