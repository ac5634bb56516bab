// File access that never follows a symbolic link: a path the scopes have
// admitted (absolute, its links already replaced by their targets) is opened
// folder by folder from "/", each step refusing a link. Whatever replaced a
// part of the path with a link after the check makes the open fail, so the
// file reached is exactly the one that was decided.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pennova::shell {

// True when `text` holds a NUL or another control character (U+0000 to
// U+001F, U+007F). Such a path or address is refused before any check: the
// system calls would read a path only up to a NUL, and a line break splits
// an address for the program that gets it.
bool holds_control_character(std::string_view text);

// An owned file descriptor, closed when dropped.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The folder `dir` as an O_PATH descriptor, reached without following a
// link; with `create` missing folders are made on the way. Sets `err` (an
// errno value) on failure; a link on the way fails with ELOOP. The folders
// made get `made_mode` when given, else what the process umask leaves.
UniqueFd open_folder_no_links(const std::filesystem::path& dir, bool create, int& err,
                              std::optional<mode_t> made_mode = std::nullopt);

// Sets the permission bits of `name` in the folder `dirfd`; a link there is
// refused (ELOOP). Answers 0 or errno.
int set_mode_at(int dirfd, const char* name, mode_t mode);

// Opens `path` itself with `flags` (O_NOFOLLOW is added): its folder is
// reached as above, and a link at the end is refused too.
UniqueFd open_no_links(const std::filesystem::path& path, int flags, mode_t mode, int& err);

// Opens a regular file for reading without blocking on a FIFO or a device:
// anything else fails with EISDIR for a folder and EINVAL otherwise.
UniqueFd open_regular_for_reading(const std::filesystem::path& path, int& err);

// Removes `name` in the folder `dirfd`; a folder with everything below it
// when `recursive`. Links are removed, never followed. Answers 0 or errno.
int remove_at(int dirfd, const char* name, bool recursive);

}  // namespace pennova::shell
