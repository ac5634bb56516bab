#include "updater/package.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

namespace pennova::updater {
namespace {

Result<std::string> gunzip(std::string_view in, std::uint64_t max_bytes) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return fail("Could not start unpacking the update.");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  std::string out;
  char buf[1 << 16];
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    out.append(buf, sizeof buf - z.avail_out);
    if (out.size() > max_bytes) {
      inflateEnd(&z);
      return fail("The update package unpacks to more than allowed.");
    }
    if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) break;  // input ended early
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END) return fail("The update package is not a valid gzip archive.");
  return out;
}

std::uint64_t octal(std::string_view field, bool& ok) {
  std::uint64_t v = 0;
  std::size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  bool any = false;
  for (; i < field.size() && field[i] >= '0' && field[i] <= '7'; ++i, any = true) v = v * 8 + (field[i] - '0');
  ok = any;
  return v;
}

std::string_view cstr(std::string_view field) { return field.substr(0, std::min(field.find('\0'), field.size())); }

std::string strip_dot_slash(std::string name) {
  while (name.starts_with("./")) name.erase(0, 2);
  return name;
}

}  // namespace

Result<std::string> extract_from_tar_gz(std::string_view archive, std::string_view entry, std::uint64_t max_bytes) {
  auto tar = gunzip(archive, max_bytes + (1 << 20));
  if (!tar) return fail(tar.error());
  std::string_view t = *tar;
  std::string long_name;
  for (std::size_t off = 0; off + 512 <= t.size();) {
    std::string_view h = t.substr(off, 512);
    if (h.find_first_not_of('\0') == std::string_view::npos) break;  // end of archive
    bool ok = false;
    std::uint64_t size = octal(h.substr(124, 12), ok);
    if (!ok) return fail("The update package holds a damaged tar header.");
    const char type = h[156];
    std::uint64_t padded = (size + 511) / 512 * 512;
    if (off + 512 + size > t.size())
      return fail("The update package is truncated.");
    std::string_view data = t.substr(off + 512, size);
    std::string name;
    if (!long_name.empty()) {
      name = std::move(long_name);
      long_name.clear();
    } else {
      name = std::string(cstr(h.substr(100 + 245, 155)));  // ustar prefix
      if (!name.empty()) name += '/';
      name += cstr(h.substr(0, 100));
    }
    if (type == 'L') {
      long_name = std::string(cstr(data));
    } else if ((type == '0' || type == '\0') && strip_dot_slash(name) == entry) {
      if (size > max_bytes) return fail("The executable in the update package is larger than allowed.");
      if (size == 0) return fail("The executable in the update package is empty.");
      return std::string(data);
    }
    off += 512 + padded;
  }
  return fail("The update package holds no file named \"" + std::string(entry) + "\".");
}

Result<void> replace_file_atomically(const std::filesystem::path& target, std::string_view contents) {
  namespace fs = std::filesystem;
  const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  mode_t mode = 0755;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;
  std::string tmpl = (dir / ("." + target.filename().string() + ".update-XXXXXX")).string();
  int fd = ::mkstemp(tmpl.data());
  auto sys_error = [&](const char* what) {
    return fail(std::string("Could not install the update (") + what + " " + target.string() +
                "): " + std::strerror(errno));
  };
  if (fd < 0) return sys_error("writing beside");
  const char* p = contents.data();
  std::size_t left = contents.size();
  bool written = true;
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      written = false;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (!written || ::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) {
    auto err = sys_error("writing beside");
    ::close(fd);
    ::unlink(tmpl.c_str());
    return err;
  }
  ::close(fd);
  if (::rename(tmpl.c_str(), target.c_str()) != 0) {
    auto err = sys_error("replacing");
    ::unlink(tmpl.c_str());
    return err;
  }
  if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

}  // namespace pennova::updater
