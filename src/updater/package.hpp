// Update packages: a gzip-compressed tar archive holding the executable
// (see "Update packages" in README.md), and its atomic installation.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "updater/result.hpp"

namespace pennova::updater {

// Unpacks the regular file named `entry` (at the archive's root, "./" allowed)
// from a .tar.gz archive. The unpacked size is capped at `max_bytes`.
Result<std::string> extract_from_tar_gz(std::string_view archive, std::string_view entry, std::uint64_t max_bytes);

// Replaces `target` by a file holding `contents`: written beside it under a
// temporary name, flushed, given the target's permissions (0755 when it does
// not exist yet) and renamed over it, so that `target` is never half-written.
Result<void> replace_file_atomically(const std::filesystem::path& target, std::string_view contents);

}  // namespace pennova::updater
