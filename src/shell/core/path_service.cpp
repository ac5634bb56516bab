/*
 * Answers a page's path questions and finds the base folders they start from.
 * SystemFolders::from_environment gathers the folders from the user's own and the environment;
 * resolve_base_directory picks one by code or name. PathService::call reads the arguments of one
 * command, hands the work to the helpers and answers before it returns. The joining helpers end in
 * normalize_path and work on text, plus the current folder in resolve_paths: they neither follow
 * links nor look whether the result exists.
 */
#include "shell/core/path_service.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "shell/core/typed_args.hpp"

namespace pennova::shell {

namespace fs = std::filesystem;

namespace {

// The index is the code that resolve_base_directory casts to BaseDirectory, so the order must
// follow that enum's values: "Temp" stands at 12. The empty entry holds place 0 and is skipped by
// the name search.
constexpr std::array<std::string_view, 24> kCodeNames = {
    "",         "Audio",  "Cache",   "Config",     "Data", "LocalData", "Document", "Download",
    "Picture",  "Public", "Video",   "Resource",   "Temp", "AppConfig", "AppData",  "AppLocalData",
    "AppCache", "AppLog", "Desktop", "Executable", "Font", "Home",      "Runtime",  "Template"};

bool same_ignoring_case(std::string_view a, std::string_view b) {
  // The sizes are compared first, since std::equal reads `b` as far as `a` goes. The casts keep a
  // negative char from reaching tolower.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

fs::path env_folder(const char* name, const fs::path& fallback) {
  const char* value = std::getenv(name);
  // An unset, empty or relative value gives the fallback; the XDG rules also have programs ignore
  // relative paths.
  if (value && *value && fs::path(value).is_absolute()) return value;
  return fallback;
}

}  // namespace

SystemFolders SystemFolders::from_environment(UserFolders user, const std::string& app_id) {
  SystemFolders f;
  // Copied, because `user` is moved from at the end.
  const fs::path home = user.home;
  f.config = env_folder("XDG_CONFIG_HOME", home / ".config");
  f.data = env_folder("XDG_DATA_HOME", home / ".local" / "share");
  f.cache = env_folder("XDG_CACHE_HOME", home / ".cache");
  f.app_cache = f.cache / app_id;
  f.temp = env_folder("TMPDIR", "/tmp");
  f.pictures = home / "Pictures";
  f.music = home / "Music";
  f.videos = home / "Videos";
  f.public_share = home / "Public";
  f.templates = home / "Templates";
  // There is no fallback: when this stays empty, resolve_base_directory reports the folder as not
  // available.
  f.runtime = env_folder("XDG_RUNTIME_DIR", {});
  std::error_code ec;
  // On an error the path is empty, and so is the resources folder taken from it. With
  // /opt/x/bin/run, Resource and Executable both lead to /opt/x/bin.
  f.executable = fs::read_symlink("/proc/self/exe", ec);
  f.resources = f.executable.parent_path();
  f.user = std::move(user);
  return f;
}

Result<fs::path> resolve_base_directory(const json& code, const SystemFolders& f) {
  int number = 0;
  if (code.is_number_integer() || code.is_number_unsigned()) {
    number = code.get<int>();
  } else if (code.is_string()) {
    const auto& text = code.get_ref<const std::string&>();
    // Turns a name into its index, whatever its letter case: "home" gives 21. A name not in the
    // table leaves `number` at 0, as does a code that is neither an integer nor a text.
    for (std::size_t i = 1; i < kCodeNames.size(); ++i)
      if (same_ignoring_case(text, kCodeNames[i])) number = static_cast<int>(i);
  }
  fs::path folder;
  switch (static_cast<BaseDirectory>(number)) {
    case BaseDirectory::Audio:
      folder = f.music;
      break;
    case BaseDirectory::Cache:
      folder = f.cache;
      break;
    case BaseDirectory::Config:
      folder = f.config;
      break;
    case BaseDirectory::Data:
    case BaseDirectory::LocalData:
      folder = f.data;
      break;
    case BaseDirectory::Document:
      folder = f.user.documents;
      break;
    case BaseDirectory::Download:
      folder = f.user.downloads;
      break;
    case BaseDirectory::Picture:
      folder = f.pictures;
      break;
    case BaseDirectory::Public:
      folder = f.public_share;
      break;
    case BaseDirectory::Video:
      folder = f.videos;
      break;
    case BaseDirectory::Resource:
      folder = f.resources;
      break;
    case BaseDirectory::Temp:
      folder = f.temp;
      break;
    // On this system the configuration, data and log folders of the
    // application are one folder.
    case BaseDirectory::AppConfig:
    case BaseDirectory::AppData:
    case BaseDirectory::AppLocalData:
      folder = f.user.app_data;
      break;
    case BaseDirectory::AppCache:
      folder = f.app_cache;
      break;
    case BaseDirectory::AppLog:
      folder = f.user.app_data / "logs";
      break;
    case BaseDirectory::Desktop:
      folder = f.user.desktop;
      break;
    case BaseDirectory::Executable:
      folder = f.executable.parent_path();
      break;
    case BaseDirectory::Font:
      folder = f.data / "fonts";
      break;
    case BaseDirectory::Home:
      folder = f.user.home;
      break;
    case BaseDirectory::Runtime:
      folder = f.runtime;
      break;
    case BaseDirectory::Template:
      folder = f.templates;
      break;
    default:
      return fail("unknown base directory " + code.dump());
  }
  if (folder.empty()) return fail("the folder " + code.dump() + " is not available on this system");
  return folder;
}

std::string join_paths(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    // A part with a leading '/' is appended as well, unlike with the '/' of fs::path: "a" and "/b"
    // become "a//b", which normalises to "a/b".
    if (!joined.empty() && joined.back() != '/') joined += '/';
    joined += part;
  }
  return normalize_path(joined);
}

std::string resolve_paths(const std::vector<std::string>& parts) {
  // Works like one cd after another: "/a", "b" and "../c" give "/a/b/../c", which normalises to
  // "/a/c". Without parts the current folder is the answer.
  fs::path resolved = fs::current_path();
  for (const auto& part : parts)
    if (!part.empty()) resolved /= part;  // an absolute part starts again
  return normalize_path(resolved.string());
}

std::string normalize_path(const std::string& path) {
  // lexically_normal keeps a trailing slash, which the loop cuts, though not from "/" alone:
  // "a/b/../c/" gives "a/c/", then "a/c". Empty input gives ".".
  std::string text = fs::path(path).lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text.empty() ? "." : text;
}

bool PathService::has_command(std::string_view command) const {
  static constexpr std::string_view commands[] = {"resolve_directory", "join",     "normalize", "resolve",
                                                  "dirname",           "basename", "extname",   "is_absolute"};
  return std::find(std::begin(commands), std::end(commands), command) != std::end(commands);
}

namespace {

// `resolve_directory`: a base folder by its code, and a path inside it.
struct DirectoryArgs {
  json directory;
  std::optional<std::string> path;
};
void from_json(const json& j, DirectoryArgs& a) {
  ArgFields f(j);
  f.required("directory", a.directory);
  f.optional("path", a.path);
}

// The commands on one path; `basename` may cut an extension off.
struct PathArgs {
  std::string path;
  std::optional<std::string> ext;
};
void from_json(const json& j, PathArgs& a) {
  ArgFields f(j);
  f.required("path", a.path);
  f.optional("ext", a.ext);
}

}  // namespace

void PathService::call(ServiceCall call, Responder respond) {
  const auto& command = call.command;

  if (command == "resolve_directory") {
    auto args = read_args<DirectoryArgs>(command, call.args);
    if (!args) return respond(Response::failure(args.error()));
    auto folder = resolve_base_directory(args->directory, folders_);
    if (!folder) return respond(Response::failure(folder.error()));
    const auto& sub = args->path;
    return respond(Response::success(sub && !sub->empty() ? join_paths({folder->string(), *sub}) : folder->string()));
  }

  if (command == "join" || command == "resolve") {
    auto parts = read_arg<std::vector<std::string>>(command, call.args, "paths");
    if (!parts) return respond(Response::failure(parts.error()));
    return respond(Response::success(command == "join" ? join_paths(*parts) : resolve_paths(*parts)));
  }

  auto args = read_args<PathArgs>(command, call.args);
  if (!args) return respond(Response::failure(args.error()));
  const std::string& path = args->path;
  fs::path p(path);
  if (command == "normalize") return respond(Response::success(normalize_path(path)));
  if (command == "is_absolute") return respond(Response::success(p.is_absolute()));
  if (command == "dirname") {
    fs::path trimmed = fs::path(normalize_path(path));
    // Normalising has dropped a trailing slash, so "/a/b/" gives "/a". A single name such as "a"
    // has no parent, and "/" is its own, so both fail.
    if (!trimmed.has_parent_path() || trimmed == trimmed.root_path())
      return respond(Response::failure("Couldn't get the parent directory of " + path));
    return respond(Response::success(trimmed.parent_path().string()));
  }
  if (command == "extname") {
    auto ext = p.extension().string();
    // The extension comes with its dot: "a.tar.gz" gives ".gz" and the answer is "gz". A name
    // ending in a dot gives "." alone and fails, as does ".profile", which counts as having no
    // extension.
    if (ext.size() < 2) return respond(Response::failure("Couldn't get the extension of the file " + path));
    return respond(Response::success(ext.substr(1)));
  }
  if (command == "basename") {
    std::string base = fs::path(normalize_path(path)).filename().string();
    if (base.empty() || base == "." || base == "..")
      return respond(Response::failure("Couldn't get the basename of " + path));
    // `ext` is cut off as plain text, so its dot matters: "b.txt" with ".txt" gives "b", with
    // "txt" it gives "b.". A name equal to `ext` is kept whole, so the answer is not empty.
    if (const auto& ext = args->ext;
        ext && base.size() > ext->size() && base.compare(base.size() - ext->size(), ext->size(), *ext) == 0)
      base.resize(base.size() - ext->size());
    return respond(Response::success(base));
  }
  respond(Response::failure("Command " + command + " not found"));
}

}  // namespace pennova::shell
