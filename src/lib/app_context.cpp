#include "lib/app_context.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "shell/core/csp.hpp"
#include "shell/core/embedded_text.hpp"

#ifndef PENNOVA_PACKAGE_VERSION
#define PENNOVA_PACKAGE_VERSION "0.0.0"
#endif

namespace pennova {

using shell::json;

AppConfig AppConfig::from_json(const json& j) {
  AppConfig c;
  c.product_name = j.at("productName").get<std::string>();
  c.version = j.at("version").get<std::string>();
  c.identifier = j.at("identifier").get<std::string>();
  const json& bundle = j.value("bundle", json::object());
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
    wc.maximized = w.value("maximized", false);
    wc.fullscreen = w.value("fullscreen", false);
    wc.zoom_hotkeys = w.value("zoomHotkeysEnabled", false);
    wc.drag_drop = w.value("dragDropEnabled", false);
    if (w.contains("trafficLightPosition")) {
      wc.controls_x = w["trafficLightPosition"].value("x", 0);
      wc.controls_y = w["trafficLightPosition"].value("y", 0);
    }
    c.windows.push_back(std::move(wc));
  }
  const json security = j.value("security", json::object());
  const json asset = security.value("assetProtocol", json::object());
  if (asset.value("enable", false)) {
    for (const auto& p : asset.value("scope", json::array())) c.asset_scope.push_back(p.get<std::string>());
  }
  c.plugins = j.value("plugins", json::object());
  const json deep = c.plugins.value("deep-link", json::object()).value("desktop", json::object());
  for (const auto& s : deep.value("schemes", json::array())) c.deep_link_schemes.push_back(s.get<std::string>());
  for (const auto& s : c.plugins.value("sql", json::object()).value("preload", json::array())) {
    c.sql_preload.push_back(s.get<std::string>());
  }
  return c;
}

PackageInfo PackageInfo::parse(std::string name, std::string_view version) {
  PackageInfo p;
  p.name = std::move(name);
  std::string_view core = version;
  if (const auto plus = core.find('+'); plus != std::string_view::npos) {
    p.build = std::string(core.substr(plus + 1));
    core = core.substr(0, plus);
  }
  if (const auto dash = core.find('-'); dash != std::string_view::npos) {
    p.pre_release = std::string(core.substr(dash + 1));
    core = core.substr(0, dash);
  }
  unsigned parts[3];
  for (int i = 0; i < 3; ++i) {
    const auto dot = core.find('.');
    if ((i < 2) != (dot != std::string_view::npos)) throw std::runtime_error("bad version " + std::string(version));
    const std::string piece(core.substr(0, dot));
    if (piece.empty() || piece.find_first_not_of("0123456789") != std::string::npos ||
        (piece.size() > 1 && piece[0] == '0')) {
      throw std::runtime_error("bad version " + std::string(version));
    }
    parts[i] = static_cast<unsigned>(std::stoul(piece));
    core = dot == std::string_view::npos ? std::string_view() : core.substr(dot + 1);
  }
  p.major = parts[0];
  p.minor = parts[1];
  p.patch = parts[2];
  return p;
}

std::string PackageInfo::version_text() const {
  std::string v = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) v += "-" + pre_release;
  if (!build.empty()) v += "+" + build;
  return v;
}

std::unique_ptr<AppContext> build_app_context() {
  if (const char* fault = std::getenv("PENNOVA_FAULT_CONTEXT"); fault && std::strcmp(fault, "1") == 0) {
    throw std::runtime_error("context fault switch is on");
  }
  auto ctx = std::make_unique<AppContext>();
  ctx->config = AppConfig::from_json(json::parse(shell::embedded_text::app_config_json()));
  ctx->package = PackageInfo::parse(ctx->config.product_name, PENNOVA_PACKAGE_VERSION);
  ctx->assets = shell::AssetTable(shell::embedded_assets());
  if (!ctx->assets.find("/index.html")) throw std::runtime_error("the embedded interface has no /index.html");
  ctx->permissions = std::make_unique<shell::GuardedPermissionTable>(shell::PermissionTable::embedded());
  ctx->content_security_policy = shell::content_security_policy(ctx->assets.inline_script_hashes());
  return ctx;
}

namespace {

struct ThreadJob {
  std::unique_ptr<AppContext> context;
  std::string error;
};

void* context_thread(void* arg) {
  auto* job = static_cast<ThreadJob*>(arg);
  try {
    job->context = build_app_context();
  } catch (const std::exception& e) {
    job->error = e.what();
  } catch (...) {
    job->error = "unknown failure";
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<AppContext> build_app_context_on_thread() {
  ThreadJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u * 1024u * 1024u);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    std::abort();
  }
  pthread_setname_np(thread, "gen-context");
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fprintf(stderr, "the generated application context panicked during creation: %s\n", job.error.c_str());
    std::fflush(stderr);
    std::_Exit(kStartFailureStatus);
  }
  return std::move(job.context);
}

}  // namespace pennova
