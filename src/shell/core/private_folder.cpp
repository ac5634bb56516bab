/*
 * Keeps the application's files to their owner in two ways: a process umask for what is created
 * from now on, and a walk that strips group and other bits from what already exists. The mask
 * replaced first is remembered, so files meant for the user can still follow it.
 */
#include "shell/core/private_folder.hpp"

#include <sys/stat.h>

#include <atomic>
#include <cstdio>

namespace pennova::shell {

namespace fs = std::filesystem;

namespace {

constexpr fs::perms kShared = fs::perms::group_all | fs::perms::others_all;

Result<void> tighten(const fs::path& path, std::vector<PermissionChange>& changes) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec) return fail("cannot read the permissions of " + path.string() + ": " + ec.message());
  if (fs::is_symlink(status)) return {};
  const fs::perms before = status.permissions() & fs::perms::mask;
  if ((before & kShared) == fs::perms::none) return {};
  // Clears the low six bits only: 0644 becomes 0600 and 0755 becomes 0700, while 0400 never gets
  // this far.
  const fs::perms after = before & ~kShared;
  fs::permissions(path, after, fs::perm_options::replace | fs::perm_options::nofollow, ec);
  if (ec) return fail("cannot make " + path.string() + " private: " + ec.message());
  changes.push_back({path, before, after});
  return {};
}

// Set once at start, before any thread; read from the file workers after.
std::atomic<int> g_user_umask{-1};

}  // namespace

void enter_private_umask() {
  const mode_t before = ::umask(kPrivateUmask);
  // The exchange succeeds only while the value is still -1. With a user mask of 022, a second call
  // sees 077 as the old mask and leaves 022 kept.
  int unset = -1;
  g_user_umask.compare_exchange_strong(unset, static_cast<int>(before));
}

unsigned user_umask() {
  const int kept = g_user_umask.load();
  if (kept >= 0) return static_cast<unsigned>(kept);
  // umask() tells the mask only by replacing it, so the old one is put straight back.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

std::string octal_permissions(fs::perms p) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(p & fs::perms::mask));
  return text;
}

Result<std::vector<PermissionChange>> make_folder_private(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail("cannot create " + folder.string() + ": " + ec.message());
  std::vector<PermissionChange> changes;
  // The folder first: from then on no one else can open what is inside.
  if (auto done = tighten(folder, changes); !done) return std::move(done).take_error();
  for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::none, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (auto done = tighten(it->path(), changes); !done) return std::move(done).take_error();
  }
  // A failed step also ends the loop, so this check tells an error from a finished walk.
  if (ec) return fail("cannot list " + folder.string() + ": " + ec.message());
  return changes;
}

}  // namespace pennova::shell
