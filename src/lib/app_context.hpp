// The application context: configuration, package information, the
// embedded web interface and the permission table, built once at start-up
// and read-only afterwards.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/asset_table.hpp"
#include "shell/core/permission_table.hpp"
#include "shell/core/service.hpp"
#include "updater/semver.hpp"

namespace pennova {

struct WindowConfig {
  std::string label;
  std::string url;
  bool create = true;
  bool visible = false;
  std::string title;
  int width = 800, height = 600;
  int min_width = 0, min_height = 0;
  bool resizable = true, decorations = true, transparent = false;
  bool fullscreen = false;
  int controls_x = 0, controls_y = 0;  // where the window controls sit
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::optional<std::string> bundle_version;
  std::vector<WindowConfig> windows;
  std::vector<std::string> asset_scope;  // patterns with $APPDATA etc.
  std::vector<std::string> deep_link_schemes;
  std::vector<std::string> sql_preload;

  static AppConfig from_json(const shell::json& j);  // throws on bad data
};

struct PackageInfo {
  std::string name;
  updater::SemVer version;
  static PackageInfo parse(std::string name, std::string_view version);  // throws on bad text
  std::string version_text() const { return version.to_string(); }
};

struct AppContext {
  AppConfig config;
  PackageInfo package;
  shell::AssetTable assets;
  std::unique_ptr<shell::GuardedPermissionTable> permissions;
  std::string content_security_policy;
};

// The exit status of a start-up that cannot go on (the context, the
// services or the set-up hook failed).
inline constexpr int kStartFailureStatus = 101;

// Builds the context from what the program holds. Throws when anything is
// malformed (and, in test builds, when the fault switch
// PENNOVA_FAULT_CONTEXT is set to 1).
std::unique_ptr<AppContext> build_app_context();

}  // namespace pennova
