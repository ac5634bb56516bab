#include "shell/core/fs_service.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>

#include "shell/core/file_access.hpp"
#include "shell/core/typed_args.hpp"

namespace pennova::shell {

namespace fs = std::filesystem;

namespace {

// The `options` of every file command; each command reads the fields it needs.
struct FsOptions {
  // Base folder codes of the paths: `baseDir` for commands on one path.
  std::optional<json> base_dir, from_path_base_dir, to_path_base_dir, old_path_base_dir, new_path_base_dir;
  bool recursive = false;
  // Writes: append instead of replacing; create when missing, or only a new file.
  bool append = false, create = true, create_new = false;
  std::optional<std::uint32_t> mode;
};

void from_json(const json& j, FsOptions& o) {
  ArgFields f(j);
  f.optional("baseDir", o.base_dir);
  f.optional("fromPathBaseDir", o.from_path_base_dir);
  f.optional("toPathBaseDir", o.to_path_base_dir);
  f.optional("oldPathBaseDir", o.old_path_base_dir);
  f.optional("newPathBaseDir", o.new_path_base_dir);
  f.optional("recursive", o.recursive);
  f.optional("append", o.append);
  f.optional("create", o.create);
  f.optional("createNew", o.create_new);
  f.optional("mode", o.mode);
}

constexpr std::string_view kCommands[] = {"mkdir",  "write_file", "write_text_file", "read_file", "read_text_file",
                                          "remove", "copy_file",  "rename",          "exists",    "read_dir"};

std::string os_error(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

// Failures name the path as the page gave it, never where its links lead.
Response failed(const std::string& what, const std::string& given, const std::string& why) {
  return Response::failure("failed to " + what + " " + given + ": " + why);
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

// Without a trailing separator ("a/b/" and "a/b" name the same folder).
fs::path without_trailing_separator(fs::path path) {
  while (path.has_relative_path() && path.filename().empty()) path = path.parent_path();
  return path;
}

bool is_within(const fs::path& folder, const fs::path& path) {
  auto [f, p] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return f == folder.end();
}

// `folder`/attachments itself, or a file directly in it whose name is not hidden.
bool attachments_shape(const fs::path& folder, const fs::path& path) {
  const fs::path attachments = folder / "attachments";
  if (path == attachments) return true;
  const std::string name = path.filename().string();
  return path.parent_path() == attachments && !name.empty() && name.front() != '.';
}

// Of the data folder (the database, the program's own files) a page reaches only
// the attachments folder and the files directly in it. Attachment records arrive
// by sync from other devices, so a path named by one is held to that shape here
// too, whatever the page checked. `requested`: the path as asked for, absolute
// and normal; `resolved`: where its links lead. A path asked for relative to the
// data folder must stay in the attachments folder once its links are followed.
// Removing or renaming a folder that holds the data folder would take the data
// folder with it: `moves` refuses those.
bool data_folder_allows(const fs::path& data, const fs::path& requested, const fs::path& resolved, bool data_relative,
                        bool moves) {
  const fs::path data_resolved = resolve_for_scope(data);
  if (is_within(data_resolved, resolved) && !attachments_shape(data_resolved, resolved)) return false;
  if (moves && is_within(resolved, data_resolved)) return false;
  if (!data_relative) return true;
  return attachments_shape(data.lexically_normal(), requested) && attachments_shape(data_resolved, resolved);
}

Result<std::string> read_all(int fd) {
  struct stat st {};
  std::string data;
  if (::fstat(fd, &st) == 0 && st.st_size > 0) data.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[1 << 16];
  while (true) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(os_error(errno));
    if (got == 0) break;
    data.append(buffer, static_cast<std::size_t>(got));
  }
  return data;
}

Result<void> write_fd(int fd, std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t put = ::write(fd, data.data() + done, data.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return fail(os_error(errno));
    done += static_cast<std::size_t>(put);
  }
  return {};
}

// Opens a regular file for writing, never through a link, never blocking on
// a FIFO; the contents are cut only once the file is known to be regular.
// `made_mode`, when given, becomes the mode of a file this open creates (a
// file that was there keeps its own): with O_CREAT the file is first made
// with O_EXCL, so what was created is known rather than guessed.
Result<UniqueFd> open_for_writing(const fs::path& path, int asked, mode_t mode, std::optional<mode_t> made_mode) {
  int err = 0;
  const int flags = (asked & ~O_TRUNC) | O_WRONLY | O_NONBLOCK;
  UniqueFd fd = open_no_links(path, (flags & O_CREAT) ? flags | O_EXCL : flags, mode, err);
  bool created = static_cast<bool>(fd) && (flags & O_CREAT);
  if (!fd && err == EEXIST && (flags & O_CREAT) && !(flags & O_EXCL))
    fd = open_no_links(path, flags & ~O_CREAT, mode, err);
  if (!fd) return fail(os_error(err));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return fail(os_error(S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
  if (created && made_mode && ::fchmod(fd.get(), *made_mode) != 0) return fail(os_error(errno));
  if ((asked & O_TRUNC) && ::ftruncate(fd.get(), 0) != 0) return fail(os_error(errno));
  return fd;
}

// The mode asked for a new file: permission bits only, no set-user-id,
// set-group-id or sticky bit.
mode_t asked_file_mode(const FsOptions& options) {
  return options.mode ? static_cast<mode_t>(*options.mode & 0777) : 0666;
}

Result<void> write_all(const fs::path& path, const std::string& data, const FsOptions& options,
                       std::optional<mode_t> made_mode) {
  int flags = options.append ? O_APPEND : O_TRUNC;
  if (options.create_new) flags |= O_CREAT | O_EXCL;
  else if (options.create) flags |= O_CREAT;
  auto fd = open_for_writing(path, flags, asked_file_mode(options), made_mode);
  if (!fd) return std::move(fd).take_error();
  if (auto written = write_fd(fd->get(), data); !written) return written;
  if (::close(fd->release()) != 0) return fail(os_error(errno));
  return {};
}

// `made_mode`: the copy's mode from the original's bits, when it is created.
template <typename MadeMode>
Result<void> copy_regular(const fs::path& from, const fs::path& to, MadeMode made_mode) {
  int err = 0;
  UniqueFd in = open_regular_for_reading(from, err);
  if (!in) return fail(os_error(err));
  struct stat st {};
  ::fstat(in.get(), &st);
  const mode_t bits = st.st_mode & 0777;
  auto out = open_for_writing(to, O_CREAT | O_TRUNC, bits, made_mode(bits));
  if (!out) return fail(out.error() + " (to the copy)");
  char buffer[1 << 16];
  while (true) {
    ssize_t got = ::read(in.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(os_error(errno));
    if (got == 0) break;
    if (auto written = write_fd(out->get(), std::string_view(buffer, static_cast<std::size_t>(got))); !written)
      return written;
  }
  if (::close(out->release()) != 0) return fail(os_error(errno));
  return {};
}

// The folder holding `path`, reached without links, and the last name.
struct ParentAndName {
  UniqueFd folder;
  std::string name;
};
std::optional<ParentAndName> parent_of(const fs::path& path, int& err) {
  std::string name = path.filename().native();
  if (name.empty() || name == "." || name == "..") {
    err = EINVAL;
    return std::nullopt;
  }
  UniqueFd folder = open_folder_no_links(path.parent_path(), false, err);
  if (!folder) return std::nullopt;
  return ParentAndName{std::move(folder), std::move(name)};
}

// The refusal names the path as the page gave it: where a link leads is not
// the page's to learn.
std::string forbidden_path(const std::string& given) { return "forbidden path: " + given; }

}  // namespace

FsService::FsService(SystemFolders folders, std::shared_ptr<PathScope> scope, const ScopeLookup* lookup,
                     unsigned user_umask)
    : folders_(std::move(folders)),
      scope_(std::move(scope)),
      lookup_(lookup),
      user_umask_(static_cast<mode_t>(user_umask & 0777)) {
  if (lookup_)
    if (const ScopeSet* global = lookup_->scope_of_service("fs")) scope_->add_scope_set(*global, folders_.user);
}

FsService::~FsService() { worker_.stop(); }

bool FsService::has_command(std::string_view command) const {
  return std::find(std::begin(kCommands), std::end(kCommands), command) != std::end(kCommands);
}

Result<fs::path> FsService::decide(const std::string& given, const std::optional<json>& base_dir,
                                   const std::vector<CommandGrant>& grants, bool follow_last,
                                   std::string_view argument) const {
  if (given.empty()) return fail("invalid args `" + std::string(argument) + "`: the path is empty");
  // Decided on exactly the text the system calls get: a NUL would end it early.
  if (holds_control_character(given))
    return fail("invalid args `" + std::string(argument) + "`: the path holds a control character");
  fs::path path(given);
  bool data_relative = false;
  if (!path.is_absolute()) {
    fs::path base = folders_.user.app_data;
    if (base_dir) {
      auto folder = resolve_base_directory(*base_dir, folders_);
      if (!folder) return folder;
      base = *folder;
    }
    data_relative = base.lexically_normal() == folders_.user.app_data.lexically_normal();
    path = base / path;
  }
  path = without_trailing_separator(path.lexically_normal());
  const fs::path name = path.filename();
  const bool keep_last = !follow_last && !name.empty() && name != "." && name != "..";
  const fs::path resolved = keep_last ? resolve_for_scope(path.parent_path()) / name : resolve_for_scope(path);
  if (!data_folder_allows(folders_.user.app_data, path, resolved, data_relative, !follow_last))
    return fail(forbidden_path(given));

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
  if (!scopes_allow(scopes, resolved)) return fail(forbidden_path(given));
  return resolved;
}

std::optional<mode_t> FsService::made_mode(const fs::path& path, mode_t bits) const {
  if (is_within(resolve_for_scope(folders_.user.app_data), path)) return std::nullopt;
  return static_cast<mode_t>(bits & ~user_umask_);
}

void FsService::call(ServiceCall call, Responder respond) {
  worker_.post([this, call = std::move(call), respond = std::move(respond)] { respond(run(call)); });
}

// Every operation reaches the decided path without following a link on the
// way (see file_access.hpp), so a link swapped in after the check is refused.
Response FsService::run(const ServiceCall& call) const {
  const std::string& command = call.command;
  const bool copy = command == "copy_file";
  const bool two_paths = copy || command == "rename";
  // The paths as given, by their keys; the content of a write when it comes
  // inside the arguments.
  struct FsArgs {
    std::string path, to;
    std::optional<json> data;
    FsOptions options;
  };
  const char* from_key = two_paths ? (copy ? "fromPath" : "oldPath") : "path";
  const char* to_key = copy ? "toPath" : "newPath";
  auto read = read_fields(command, [&] {
    FsArgs a;
    ArgFields f(call.args);
    f.required(from_key, a.path);
    if (two_paths) f.required(to_key, a.to);
    f.optional("data", a.data);
    f.optional("options", a.options);
    return a;
  });
  if (!read) return Response::failure(read.error());
  const FsOptions& options = read->options;
  int err = 0;

  if (two_paths) {
    const std::string& from_text = read->path;
    const std::string& to_text = read->to;
    auto from =
        decide(from_text, copy ? options.from_path_base_dir : options.old_path_base_dir, call.grants, copy, from_key);
    if (!from) return Response::failure(from.error());
    auto to = decide(to_text, copy ? options.to_path_base_dir : options.new_path_base_dir, call.grants, copy, to_key);
    if (!to) return Response::failure(to.error());
    if (copy) {
      if (auto copied = copy_regular(*from, *to, [&](mode_t bits) { return made_mode(*to, bits); }); !copied)
        return failed("copy", from_text, copied.error() + " (to " + to_text + ")");
      return Response::success();
    }
    auto a = parent_of(*from, err);
    auto b = a ? parent_of(*to, err) : std::nullopt;
    if (!a || !b || ::renameat(a->folder.get(), a->name.c_str(), b->folder.get(), b->name.c_str()) != 0)
      return failed("rename", from_text, os_error(err ? err : errno) + " (to " + to_text + ")");
    return Response::success();
  }

  const std::string& given = read->path;
  auto path = decide(given, options.base_dir, call.grants, command != "remove", "path");
  if (!path) return Response::failure(path.error());

  if (command == "mkdir") {
    if (options.recursive) {
      if (!open_folder_no_links(*path, true, err, made_mode(*path, 0777)))
        return failed("create folder", given, os_error(err));
      return Response::success();
    }
    auto at = parent_of(*path, err);
    if (!at || ::mkdirat(at->folder.get(), at->name.c_str(), 0777) != 0)
      return failed("create folder", given, os_error(at ? errno : err));
    if (auto mode = made_mode(*path, 0777))
      if (int e = set_mode_at(at->folder.get(), at->name.c_str(), *mode); e != 0)
        return failed("create folder", given, os_error(e));
    return Response::success();
  }
  if (command == "write_file" || command == "write_text_file") {
    std::string data;
    if (call.body) {
      data = *call.body;
    } else if (const auto& d = read->data; d && d->is_string()) {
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
    if (auto written = write_all(*path, data, options, made_mode(*path, asked_file_mode(options))); !written)
      return failed("write", given, written.error());
    return Response::success();
  }
  if (command == "read_file" || command == "read_text_file") {
    UniqueFd fd = open_regular_for_reading(*path, err);
    if (!fd) return failed("read", given, os_error(err));
    auto data = read_all(fd.get());
    if (!data) return failed("read", given, data.error());
    if (command == "read_file") return Response::binary(std::move(data).value());
    return Response::success(valid_utf8(*data));
  }
  if (command == "remove") {
    auto at = parent_of(*path, err);
    if (!at) return failed("remove", given, os_error(err));
    if (int e = remove_at(at->folder.get(), at->name.c_str(), options.recursive); e != 0)
      return failed("remove", given, os_error(e));
    return Response::success();
  }
  if (command == "exists") {
    auto at = parent_of(*path, err);
    struct stat st {};
    return Response::success(at && ::fstatat(at->folder.get(), at->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0);
  }
  if (command == "read_dir") {
    UniqueFd fd = open_no_links(*path, O_RDONLY | O_DIRECTORY | O_NONBLOCK, 0, err);
    if (!fd) return failed("read folder", given, os_error(err));
    DIR* dir = ::fdopendir(fd.get());
    if (!dir) return failed("read folder", given, os_error(errno));
    fd.release();
    json entries = json::array();
    while (dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      // The entry's own type: a link is reported as one, not followed.
      struct stat st {};
      const bool known = ::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
      entries.push_back({{"name", valid_utf8(name)},
                         {"isDirectory", known && S_ISDIR(st.st_mode)},
                         {"isFile", known && S_ISREG(st.st_mode)},
                         {"isSymlink", known && S_ISLNK(st.st_mode)}});
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(),
              [](const json& a, const json& b) { return a["name"].get<std::string>() < b["name"].get<std::string>(); });
    return Response::success(std::move(entries));
  }
  return Response::failure("Command " + command + " not found");
}

}  // namespace pennova::shell
