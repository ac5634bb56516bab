// The updater's build settings: PENNOVA_UPDATE_ORIGIN, PENNOVA_UPDATE_PUBKEY
// and PENNOVA_UPDATE_ALLOW_LOOPBACK are CMake cache settings. Test builds
// (loopback allowed) also take the origin and key from the environment
// variables of the same names, so that one test build can meet a local
// update server on any port; other builds ignore the environment.
#include <unistd.h>

#include <cstdlib>

#include <system_error>

#include "updater/updater_service.hpp"

#ifndef PENNOVA_UPDATE_ORIGIN
#define PENNOVA_UPDATE_ORIGIN "https://updates.pennova.app"
#endif
#ifndef PENNOVA_UPDATE_PUBKEY
#define PENNOVA_UPDATE_PUBKEY ""
#endif
#ifndef PENNOVA_UPDATE_ALLOW_LOOPBACK
#define PENNOVA_UPDATE_ALLOW_LOOPBACK 0
#endif

namespace pennova::updater {

UpdaterConfig build_updater_config() {
  UpdaterConfig c;
  c.allow_loopback = PENNOVA_UPDATE_ALLOW_LOOPBACK != 0;
  std::string origin = PENNOVA_UPDATE_ORIGIN;
  c.public_key = PENNOVA_UPDATE_PUBKEY;
  if (c.allow_loopback) {
    if (const char* v = std::getenv("PENNOVA_UPDATE_ORIGIN"); v && *v) origin = v;
    if (const char* v = std::getenv("PENNOVA_UPDATE_PUBKEY"); v && *v) c.public_key = v;
  }
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  c.endpoint = origin + "/updates/linux/latest.json";
  c.current_version = PENNOVA_PACKAGE_VERSION;
  std::error_code ec;
  c.target = std::filesystem::read_symlink("/proc/self/exe", ec);
  return c;
}

}  // namespace pennova::updater
