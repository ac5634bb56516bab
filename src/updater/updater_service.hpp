// The updater service ("plugin:updater|..."): asks the update server for a
// newer version and installs a verified package over the running executable.
//
//   check                  -> null, or an update handle
//                             {rid, currentVersion, version, date, body}
//   download_and_install   {rid, onEvent: channel} -> null once installed;
//                             the channel gets {"event":"Started","data":{"contentLength":n|null}},
//                             {"event":"Progress","data":{"chunkLength":n}} ... and {"event":"Finished"}
//                             when the download is complete, before it is checked.
//
// Handles live in a table for the life of the process. One install runs at a
// time: a caller arriving while one runs joins it (its channel receives the
// rest of the progress) and gets the same answer. A release is offered and
// installed only when its minisign signature verifies against the configured
// public key and its trusted comment names the manifest's version (above the
// running one) and this platform. The check has an overall time limit; a
// download may take long but not stall. Checks and installs run on the
// service's own threads, which `stop` cancels and joins.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/serial_worker.hpp"
#include "shell/core/service.hpp"
#include "updater/manifest.hpp"

namespace pennova::updater {

struct UpdaterConfig {
  std::string endpoint;         // address of the manifest
  std::string public_key;       // minisign public key (its base64 file text, 152 characters)
  std::string current_version;  // this build's version
  std::string platform = current_platform();
  std::filesystem::path target;           // the executable that an install replaces
  std::string package_entry = "pennova";  // the executable's name inside the package
  bool allow_loopback = false;            // plain http to a loopback address (test builds only)
  std::uint64_t max_package_bytes = 512ull << 20;
  std::chrono::seconds check_timeout{30};  // the whole update check
  std::chrono::seconds stall_timeout{30};  // a download slower than...
  long stall_bytes_per_second = 1024;      // ...this, over stall_timeout, ends
};

// The configuration this build was made with: the endpoint is the
// configured update origin joined with "/updates/linux/latest.json", the key
// and the loopback allowance are build settings, the target the running
// executable.
UpdaterConfig build_updater_config();

class UpdaterService : public shell::Service {
 public:
  explicit UpdaterService(UpdaterConfig config);
  ~UpdaterService() override;

  std::string_view name() const override { return "updater"; }
  bool has_command(std::string_view command) const override;
  void call(shell::ServiceCall call, shell::Responder respond) override;
  // Cancels a running check or download (answered "The download was
  // cancelled.") and joins the service's threads.
  void stop() override;

  const UpdaterConfig& config() const { return config_; }

 private:
  struct Listener {
    std::function<bool(std::uint64_t, shell::json)> send;
    std::uint64_t channel;
  };
  struct Install {
    std::string version;
    std::vector<shell::Responder> waiters;
    std::vector<Listener> listeners;
    std::optional<shell::json> started;  // the Started message, replayed to late joiners
  };

  void check(shell::Responder respond);
  void download_and_install(const shell::ServiceCall& call, shell::Responder respond);
  shell::Response run_install(const Manifest& manifest);
  void emit(const shell::json& message);
  std::string user_agent() const;
  shell::Response check_signed(const Manifest& manifest, const SemVer& running) const;

  UpdaterConfig config_;
  std::mutex mutex_;
  std::map<std::uint32_t, std::shared_ptr<const Manifest>> handles_;
  std::uint32_t next_rid_ = 1;
  std::optional<Install> install_;
  std::optional<std::string> installed_version_;

  std::atomic<bool> stopping_{false};
  // Last: its threads start once the members above exist and end first.
  shell::WorkerPool workers_{2};
};

}  // namespace pennova::updater
