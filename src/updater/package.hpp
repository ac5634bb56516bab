// Update packages: a gzip-compressed tar archive holding the executable
// (see "Update packages" in README.md), and its atomic installation.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace pennova::updater {

// Receives an unpacked file piece by piece; an error stops the unpacking.
using ChunkSink = std::function<Result<void>(std::string_view chunk)>;

// Streams the regular file named `entry` (at the archive's root, "./"
// allowed) out of a .tar.gz archive into `sink`, a buffer at a time, without
// holding the unpacked archive. The file may hold at most `max_bytes`, and
// the unpacked archive at most `max_bytes` plus 1 MiB; both are counted as
// the unpacking goes, so an archive that unpacks to far more is refused
// after about that much work.
Result<void> unpack_entry(std::string_view archive, std::string_view entry, std::uint64_t max_bytes,
                          const ChunkSink& sink);

// A file that replaces `target` when committed: written beside it under a
// temporary name, flushed, given the target's permissions (0755 when it does
// not exist yet) and renamed over it, so that `target` is never half-written.
// Dropped without a commit, the temporary file goes and `target` stays.
class ReplacementFile {
 public:
  static Result<ReplacementFile> create(const std::filesystem::path& target);
  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&&) = delete;
  ~ReplacementFile();

  Result<void> write(std::string_view bytes);
  Result<void> commit();

 private:
  ReplacementFile(std::filesystem::path target, std::string temp, int fd, unsigned mode)
      : target_(std::move(target)), temp_(std::move(temp)), fd_(fd), mode_(mode) {}
  Error failure(const char* what) const;
  void discard();

  std::filesystem::path target_;
  std::string temp_;
  int fd_ = -1;
  unsigned mode_ = 0755;
};

// Unpacks `entry` from the package straight into a replacement of `target`.
Result<void> install_package(std::string_view archive, std::string_view entry, std::uint64_t max_bytes,
                             const std::filesystem::path& target);

}  // namespace pennova::updater
