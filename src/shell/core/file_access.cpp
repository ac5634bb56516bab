#include "shell/core/file_access.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace pennova::shell {

namespace fs = std::filesystem;

bool holds_control_character(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// One step down from `parent` to the folder `name`, never through a link.
// O_PATH with O_NOFOLLOW would open a link itself, so the type is checked.
UniqueFd step_into(int parent, const std::string& name, bool create, std::optional<mode_t> made_mode, int& err) {
  int fd = ::openat(parent, name.c_str(), kFolderFlags);
  if (fd < 0 && errno == ENOENT && create) {
    if (::mkdirat(parent, name.c_str(), 0777) == 0) {
      if (made_mode)
        if (int e = set_mode_at(parent, name.c_str(), *made_mode); e != 0) {
          err = e;
          return {};
        }
    } else if (errno != EEXIST) {
      err = errno;
      return {};
    }
    fd = ::openat(parent, name.c_str(), kFolderFlags);
  }
  if (fd < 0) {
    err = errno;
    // A link where a folder should be: say so rather than "not a folder".
    struct stat st {};
    if (err == ENOTDIR && ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
      err = ELOOP;
    return {};
  }
  UniqueFd folder(fd);
  struct stat st {};
  if (::fstat(folder.get(), &st) != 0) {
    err = errno;
    return {};
  }
  if (!S_ISDIR(st.st_mode)) {
    err = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
    return {};
  }
  return folder;
}

}  // namespace

int set_mode_at(int dirfd, const char* name, mode_t mode) {
  // O_PATH descriptors take no fchmod: the entry is opened for real, never
  // through a link, never blocking on a FIFO.
  const int fd = ::openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  const int e = ::fchmod(fd, mode) == 0 ? 0 : errno;
  ::close(fd);
  return e;
}

UniqueFd open_folder_no_links(const fs::path& dir, bool create, int& err, std::optional<mode_t> made_mode) {
  if (!dir.is_absolute()) {
    err = EINVAL;
    return {};
  }
  UniqueFd current(::open("/", kFolderFlags));
  if (!current) {
    err = errno;
    return {};
  }
  for (const auto& part : dir.relative_path()) {
    const std::string& name = part.native();
    if (name.empty() || name == ".") continue;
    if (name == "..") {  // a decided path is normal: no way back up
      err = EINVAL;
      return {};
    }
    UniqueFd next = step_into(current.get(), name, create, made_mode, err);
    if (!next) return {};
    current = std::move(next);
  }
  return current;
}

UniqueFd open_no_links(const fs::path& path, int flags, mode_t mode, int& err) {
  const std::string leaf = path.filename().native();
  if (leaf.empty() || leaf == "." || leaf == "..") {
    // The path names a folder by its own name only at the root.
    if (path.relative_path().empty() && (flags & O_ACCMODE) == O_RDONLY) {
      int fd = ::open("/", flags | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) err = errno;
      return UniqueFd(fd);
    }
    err = EINVAL;
    return {};
  }
  UniqueFd folder = open_folder_no_links(path.parent_path(), false, err);
  if (!folder) return {};
  int fd = ::openat(folder.get(), leaf.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) err = errno;
  return UniqueFd(fd);
}

UniqueFd open_regular_for_reading(const fs::path& path, int& err) {
  // O_NONBLOCK: opening a FIFO would otherwise wait for a writer.
  UniqueFd fd = open_no_links(path, O_RDONLY | O_NONBLOCK, 0, err);
  if (!fd) return {};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    err = errno;
    return {};
  }
  if (!S_ISREG(st.st_mode)) {
    err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return {};
  }
  // Reads of a regular file never block; plain mode for the readers after.
  const int fl = ::fcntl(fd.get(), F_GETFL);
  if (fl >= 0) ::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

int remove_at(int dirfd, const char* name, bool recursive) {
  struct stat st {};
  if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(dirfd, name, 0) == 0 ? 0 : errno;
  if (recursive) {
    int fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      int e = errno;
      ::close(fd);
      return e;
    }
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
      const std::string child = entry->d_name;
      if (child != "." && child != "..") names.push_back(child);
    }
    int result = 0;
    for (const auto& child : names) {
      if (int e = remove_at(::dirfd(dir), child.c_str(), true); e != 0 && result == 0) result = e;
    }
    ::closedir(dir);
    if (result != 0) return result;
  }
  return ::unlinkat(dirfd, name, AT_REMOVEDIR) == 0 ? 0 : errno;
}

}  // namespace pennova::shell
