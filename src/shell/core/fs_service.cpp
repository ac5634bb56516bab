#include "shell/core/fs_service.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "shell/core/service_args.hpp"

namespace pennova::shell {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCommands[] = {"mkdir",  "write_file", "write_text_file", "read_file", "read_text_file",
                                          "remove", "copy_file",  "rename",          "exists",    "read_dir"};

std::string os_error(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

std::string os_error(const std::error_code& ec) {
  return ec.category() == std::generic_category() || ec.category() == std::system_category() ? os_error(ec.value())
                                                                                              : ec.message();
}

Response failed(const std::string& what, const fs::path& path, const std::string& why) {
  return Response::failure("failed to " + what + " " + path.string() + ": " + why);
}

// Text for a JSON answer: invalid UTF-8 sequences become U+FFFD.
std::string valid_utf8(const std::string& in) {
  std::string out;
  out.reserve(in.size());
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = s[i];
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool ok = len > 0 && i + len <= n;
    for (std::size_t k = 1; ok && k < len; ++k) ok = (s[i + k] & 0xC0) == 0x80;
    if (ok && len > 1) {
      std::uint32_t cp = c & (0xFF >> (len + 1));
      for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
      const std::uint32_t min[] = {0, 0, 0x80, 0x800, 0x10000};
      ok = cp >= min[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (ok) {
      out.append(in, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

std::optional<std::string> read_all(const fs::path& path, std::string& error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    error = os_error(errno);
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    error = os_error(EISDIR);
    return std::nullopt;
  }
  std::string data;
  if (st.st_size > 0) data.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[1 << 16];
  while (true) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = os_error(errno);
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    data.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return data;
}

std::optional<std::string> write_all(const fs::path& path, const std::string& data, const json& options) {
  auto flag = [&](const char* key, bool fallback) {
    auto it = options.find(key);
    return it != options.end() && it->is_boolean() ? it->get<bool>() : fallback;
  };
  // The path is already resolved: a link appearing there since is refused.
  int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW;
  flags |= flag("append", false) ? O_APPEND : O_TRUNC;
  if (flag("createNew", false))
    flags |= O_CREAT | O_EXCL;
  else if (flag("create", true))
    flags |= O_CREAT;
  mode_t mode = 0644;
  if (auto it = options.find("mode"); it != options.end() && it->is_number_unsigned()) mode = it->get<mode_t>() & 07777;
  int fd = ::open(path.c_str(), flags, mode);
  if (fd < 0) return os_error(errno);
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t put = ::write(fd, data.data() + done, data.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      int err = errno;
      ::close(fd);
      return os_error(err);
    }
    done += static_cast<std::size_t>(put);
  }
  if (::close(fd) != 0) return os_error(errno);
  return std::nullopt;
}

}  // namespace

FsService::FsService(SystemFolders folders, std::shared_ptr<PathScope> scope, const ScopeLookup* lookup)
    : folders_(std::move(folders)), scope_(std::move(scope)), lookup_(lookup) {
  if (lookup_)
    if (const ScopeSet* global = lookup_->scope_of_service("fs")) scope_->add_scope_set(*global, folders_.user);
}

FsService::~FsService() { worker_.stop(); }

bool FsService::has_command(std::string_view command) const {
  return std::find(std::begin(kCommands), std::end(kCommands), command) != std::end(kCommands);
}

std::optional<fs::path> FsService::decide(const std::string& given, const std::optional<json>& base_dir,
                                          const std::vector<CommandGrant>& grants, std::string& error,
                                          bool follow_last) const {
  if (given.empty()) {
    error = "invalid args `path`: the path is empty";
    return std::nullopt;
  }
  fs::path path(given);
  if (!path.is_absolute()) {
    fs::path base = folders_.user.app_data;
    if (base_dir) {
      auto folder = resolve_base_directory(*base_dir, folders_, error);
      if (!folder) return std::nullopt;
      base = *folder;
    }
    path = base / path;
  }
  path = path.lexically_normal();
  const fs::path name = path.filename();
  const bool keep_last = !follow_last && !name.empty() && name != "." && name != "..";
  const fs::path resolved = keep_last ? resolve_for_scope(path.parent_path()) / name : resolve_for_scope(path);

  // The admitting grants may bring command scopes of their own.
  std::vector<std::unique_ptr<PathScope>> grant_scopes;
  std::vector<const PathScope*> scopes{scope_.get()};
  if (lookup_) {
    for (const auto& grant : grants) {
      if (!grant.scope_id) continue;
      if (const ScopeSet* set = lookup_->scope_by_id(*grant.scope_id)) {
        grant_scopes.push_back(std::make_unique<PathScope>());
        grant_scopes.back()->add_scope_set(*set, folders_.user);
        scopes.push_back(grant_scopes.back().get());
      }
    }
  }
  if (!scopes_allow(scopes, resolved)) {
    error = "forbidden path: " + resolved.string();
    return std::nullopt;
  }
  return resolved;
}

void FsService::call(ServiceCall call, Responder respond) {
  worker_.post([this, call = std::move(call), respond = std::move(respond)] { respond(run(call)); });
}

Response FsService::run(const ServiceCall& call) const {
  ArgReader args(call.command, call.args);
  const std::string& command = call.command;
  json options = args.object("options");
  if (!args.ok()) return Response::failure(args.error());
  auto base_of = [&](const char* key) -> std::optional<json> {
    auto it = options.find(key);
    if (it == options.end() || it->is_null()) return std::nullopt;
    return *it;
  };
  std::string error;

  if (command == "copy_file" || command == "rename") {
    const bool copy = command == "copy_file";
    std::string from_text = args.string(copy ? "fromPath" : "oldPath");
    std::string to_text = args.string(copy ? "toPath" : "newPath");
    if (!args.ok()) return Response::failure(args.error());
    auto from = decide(from_text, base_of(copy ? "fromPathBaseDir" : "oldPathBaseDir"), call.grants, error, copy);
    if (!from) return Response::failure(error);
    auto to = decide(to_text, base_of(copy ? "toPathBaseDir" : "newPathBaseDir"), call.grants, error, copy);
    if (!to) return Response::failure(error);
    std::error_code ec;
    if (copy)
      fs::copy_file(*from, *to, fs::copy_options::overwrite_existing, ec);
    else
      fs::rename(*from, *to, ec);
    if (ec) return failed(copy ? "copy" : "rename", *from, os_error(ec) + " (to " + to->string() + ")");
    return Response::success();
  }

  std::string given = args.string("path");
  if (!args.ok()) return Response::failure(args.error());
  auto path = decide(given, base_of("baseDir"), call.grants, error, command != "remove");
  if (!path) return Response::failure(error);
  std::error_code ec;

  if (command == "mkdir") {
    if (options.value("recursive", false)) {
      fs::create_directories(*path, ec);
    } else if (!fs::create_directory(*path, ec) && !ec) {
      ec = std::make_error_code(std::errc::file_exists);
    }
    if (ec) return failed("create folder", *path, os_error(ec));
    return Response::success();
  }
  if (command == "write_file" || command == "write_text_file") {
    std::string data;
    if (call.body) {
      data = *call.body;
    } else if (auto d = args.optional_value("data"); d && d->is_string()) {
      data = d->get<std::string>();
    } else if (d && d->is_array() && command == "write_file") {
      for (const auto& b : *d) {
        if (!b.is_number_unsigned() || b.get<unsigned>() > 255)
          return Response::failure("invalid args `data` for command `write_file`: expected bytes");
        data.push_back(static_cast<char>(b.get<unsigned>()));
      }
    } else {
      return Response::failure("invalid args `data` for command `" + command + "`: no content was sent");
    }
    if (auto why = write_all(*path, data, options)) return failed("write", *path, *why);
    return Response::success();
  }
  if (command == "read_file" || command == "read_text_file") {
    auto data = read_all(*path, error);
    if (!data) return failed("read", *path, error);
    if (command == "read_file") return Response::binary(std::move(*data));
    return Response::success(valid_utf8(*data));
  }
  if (command == "remove") {
    if (!fs::exists(fs::symlink_status(*path, ec))) return failed("remove", *path, os_error(ENOENT));
    if (options.value("recursive", false))
      fs::remove_all(*path, ec);
    else
      fs::remove(*path, ec);
    if (ec) return failed("remove", *path, os_error(ec));
    return Response::success();
  }
  if (command == "exists") return Response::success(fs::exists(fs::symlink_status(*path, ec)));
  if (command == "read_dir") {
    json entries = json::array();
    for (fs::directory_iterator it(*path, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code e;
      entries.push_back({{"name", valid_utf8(it->path().filename().string())},
                         {"isDirectory", it->is_directory(e)},
                         {"isFile", it->is_regular_file(e)},
                         {"isSymlink", it->is_symlink(e)}});
    }
    if (ec) return failed("read folder", *path, os_error(ec));
    std::sort(entries.begin(), entries.end(),
              [](const json& a, const json& b) { return a["name"].get<std::string>() < b["name"].get<std::string>(); });
    return Response::success(std::move(entries));
  }
  return Response::failure("Command " + command + " not found");
}

}  // namespace pennova::shell
