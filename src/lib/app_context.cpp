/*
 * Assembles the application context at startup from embedded data and build-time macros.
 * build_app_context parses the configuration first, because the package takes its name from it,
 * and loads the assets before the content security policy, which needs their inline script hashes.
 * Faults in required data are thrown as exceptions, so a caller gets either a complete context or
 * none.
 */
#include "lib/app_context.hpp"

#include <cstring>
#include <regex>
#include <stdexcept>

#include "shell/core/csp.hpp"
#include "shell/core/embedded_text.hpp"
#include "shell/core/test_switches.hpp"

#ifndef PENNOVA_SERVICE_ORIGIN
#define PENNOVA_SERVICE_ORIGIN ""
#endif
#ifndef PENNOVA_SERVICE_ALLOW_LOOPBACK
#define PENNOVA_SERVICE_ALLOW_LOOPBACK 0
#endif
#ifndef PENNOVA_PACKAGE_VERSION
// Used when the build defines no version; it must itself parse as a semantic version, or startup
// would throw.
#define PENNOVA_PACKAGE_VERSION "0.0.0"
#endif

namespace pennova {

using shell::json;

// Keys read with at() are required and throw when missing; those read with value() fall back to
// the given default, but a value of the wrong type still throws.
AppConfig AppConfig::from_json(const json& j) {
  AppConfig c;
  c.product_name = j.at("productName").get<std::string>();
  c.version = j.at("version").get<std::string>();
  c.identifier = j.at("identifier").get<std::string>();
  const json& bundle = j.value("bundle", json::object());
  // A bundleVersion that is not a string is ignored like a missing one, and get_app_metadata then
  // reports a null build number.
  if (bundle.contains("bundleVersion") && bundle["bundleVersion"].is_string()) {
    c.bundle_version = bundle["bundleVersion"].get<std::string>();
  }
  for (const auto& w : j.at("windows")) {
    WindowConfig wc;
    wc.label = w.at("label").get<std::string>();
    wc.url = w.value("url", "index.html");
    wc.create = w.value("create", true);
    wc.visible = w.value("visible", true);
    wc.title = w.value("title", "");
    wc.width = w.value("width", 800);
    wc.height = w.value("height", 600);
    wc.min_width = w.value("minWidth", 0);
    wc.min_height = w.value("minHeight", 0);
    wc.resizable = w.value("resizable", true);
    wc.decorations = w.value("decorations", true);
    wc.transparent = w.value("transparent", false);
    wc.fullscreen = w.value("fullscreen", false);
    // Without this key both offsets keep the defaults of WindowConfig; with it, a missing axis
    // becomes 0.
    if (w.contains("trafficLightPosition")) {
      wc.controls_x = w["trafficLightPosition"].value("x", 0);
      wc.controls_y = w["trafficLightPosition"].value("y", 0);
    }
    c.windows.push_back(std::move(wc));
  }
  const json security = j.value("security", json::object());
  const json asset = security.value("assetProtocol", json::object());
  // The scope is read only when the protocol is enabled, so a listed scope alone admits nothing.
  if (asset.value("enable", false)) {
    for (const auto& p : asset.value("scope", json::array())) c.asset_scope.push_back(p.get<std::string>());
  }
  const json plugins = j.value("plugins", json::object());
  // Each level falls back to an empty object, so a configuration without the plugin yields no
  // schemes instead of an exception.
  const json deep = plugins.value("deep-link", json::object()).value("desktop", json::object());
  for (const auto& s : deep.value("schemes", json::array())) c.deep_link_schemes.push_back(s.get<std::string>());
  for (const auto& s : plugins.value("sql", json::object()).value("preload", json::array())) {
    c.sql_preload.push_back(s.get<std::string>());
  }
  return c;
}

PackageInfo PackageInfo::parse(std::string name, std::string_view version) {
  auto parsed = updater::parse_semver(version);
  // A leading v is refused whatever the parser makes of it: "1.2.3" can pass, "v1.2.3" throws.
  if (!parsed || version.starts_with('v') || version.starts_with('V'))
    throw std::runtime_error("bad version " + std::string(version));
  return PackageInfo{std::move(name), std::move(*parsed)};
}

std::unique_ptr<AppContext> build_app_context() {
  if (const char* fault = shell::test_switch("PENNOVA_FAULT_CONTEXT"); fault && std::strcmp(fault, "1") == 0) {
    throw std::runtime_error("context fault switch is on");
  }
  // Command handlers hold a reference to the context, so it must outlive them; on the heap its
  // address stays the same when ownership moves.
  auto ctx = std::make_unique<AppContext>();
  ctx->config = AppConfig::from_json(json::parse(shell::embedded_text::app_config_json()));
  // The version comes from the build macro, not from the version field of the configuration.
  ctx->package = PackageInfo::parse(ctx->config.product_name, PENNOVA_PACKAGE_VERSION);
  ctx->assets = shell::AssetTable(shell::embedded_assets());
  // Stops startup at once when the main page is absent, before any window could try to load it.
  if (!ctx->assets.find("/index.html")) throw std::runtime_error("the embedded interface has no /index.html");
  ctx->permissions = std::make_unique<shell::GuardedPermissionTable>(shell::PermissionTable::embedded());
  // Test builds: the end-to-end tests may admit frames from their own loopback
  // page server (to show that a cross-origin frame cannot use the bridge).
  std::string test_frame_source;
  // The whole value must match, so a trailing slash, a path or a space rules it out and nothing
  // extra enters the policy. A value that does not match is dropped without an error.
  if (const char* source = shell::test_switch("PENNOVA_TEST_FRAME_SOURCE");
      source && std::regex_match(source, std::regex(R"(http://127\.0\.0\.1:[0-9]{1,5})"))) {
    test_frame_source = source;
  }
  ctx->content_security_policy = shell::content_security_policy(
      ctx->assets.inline_script_hashes(), test_frame_source,
      shell::ConnectSources{PENNOVA_SERVICE_ORIGIN, PENNOVA_SERVICE_ALLOW_LOOPBACK != 0});
  return ctx;
}

}  // namespace pennova
