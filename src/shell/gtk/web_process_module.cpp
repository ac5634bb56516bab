/*
 * Writes the embedded module into a fresh private folder and deletes both when the owning object
 * goes. That object exists as soon as the folder does, so each later failure returns through its
 * destructor, which clears the folder away. The owner must keep it while WebKit may still load the
 * module.
 */
#include "shell/gtk/web_process_module.hpp"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pennova::shell::gtk {

namespace {
constexpr const char* kModuleName = "libpennova-web-process.so";
}

Result<std::unique_ptr<WebProcessModuleFolder>> WebProcessModuleFolder::write() {
  gchar* folder = g_build_filename(g_get_user_runtime_dir(), "pennova-web-process-XXXXXX", nullptr);
  if (!g_mkdtemp_full(folder, 0700)) {
    // Saved first, as g_free may change errno.
    const int err = errno;
    g_free(folder);
    return fail(std::string("cannot make a folder for the web-process module: ") + std::strerror(err));
  }
  std::unique_ptr<WebProcessModuleFolder> out(new WebProcessModuleFolder(folder));
  g_free(folder);
  const std::string file = out->folder_ + "/" + kModuleName;
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0500);
  if (fd < 0) {
    return fail(std::string("cannot write the web-process module: ") + std::strerror(errno));
  }
  const std::string_view bytes = web_process_module();
  std::size_t done = 0;
  while (done < bytes.size()) {
    // One write may take only part of the bytes: if 10 of 25 go out, done is 10 and the next round
    // offers 15.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const bool closed = ::close(fd) == 0;
  if (done != bytes.size() || !closed) {
    return fail("cannot write the web-process module");
  }
  return out;
}

WebProcessModuleFolder::~WebProcessModuleFolder() {
  ::unlink((folder_ + "/" + kModuleName).c_str());
  ::rmdir(folder_.c_str());
}

}  // namespace pennova::shell::gtk
