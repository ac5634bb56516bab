// `plugin:path|...`: the user's and the application's folders, and path text
// helpers (join, normalize, resolve, dirname, basename, extname, is_absolute).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "shell/core/service.hpp"

namespace pennova::shell {

// The numbered folder codes that pages send as `directory` or `baseDir`.
// A name ("AppData", case ignored) is accepted as well as the number.
enum class BaseDirectory : int {
  Audio = 1,
  Cache = 2,
  Config = 3,
  Data = 4,
  LocalData = 5,
  Document = 6,
  Download = 7,
  Picture = 8,
  Public = 9,
  Video = 10,
  Resource = 11,
  Temp = 12,
  AppConfig = 13,
  AppData = 14,
  AppLocalData = 15,
  AppCache = 16,
  AppLog = 17,
  Desktop = 18,
  Executable = 19,
  Font = 20,
  Home = 21,
  Runtime = 22,
  Template = 23,
};

// The folders behind the codes, besides the ones of UserFolders.
struct SystemFolders {
  UserFolders user;
  std::filesystem::path config;  // $XDG_CONFIG_HOME
  std::filesystem::path data;    // $XDG_DATA_HOME
  std::filesystem::path cache;   // $XDG_CACHE_HOME
  std::filesystem::path app_cache;
  std::filesystem::path temp;
  std::filesystem::path pictures, music, videos, public_share, templates;
  std::filesystem::path runtime;    // $XDG_RUNTIME_DIR (may be empty)
  std::filesystem::path resources;  // where the program's own files lie
  std::filesystem::path executable;

  // Reads the XDG variables and their defaults below `user.home`; the
  // user folders are taken as given.
  static SystemFolders from_environment(UserFolders user, const std::string& app_id);
};

// The folder a code names.
Result<std::filesystem::path> resolve_base_directory(const json& code, const SystemFolders& folders);

// Made normal: "." and "x/.." parts removed, no trailing separator; "." when
// nothing is left.
std::string normalize_path(const std::string& path);
// Parts joined with '/' and made normal; a part starting with '/' stays
// below the parts before it.
std::string join_paths(const std::vector<std::string>& parts);
// Like join, from the working folder, where an absolute part starts again.
std::string resolve_paths(const std::vector<std::string>& parts);

class PathService final : public Service {
 public:
  explicit PathService(SystemFolders folders) : folders_(std::move(folders)) {}
  std::string_view name() const override { return "path"; }
  bool has_command(std::string_view command) const override;
  void call(ServiceCall call, Responder respond) override;

 private:
  SystemFolders folders_;
};

}  // namespace pennova::shell
