// `plugin:opener|open_url` and `open_path`: hands an address or a file to the
// desktop's default handler, when the opener's scopes admit it.
//
// Addresses are matched against the `url` entries of the global `opener`
// scope; paths against the `path` entries of the admitting grants' scopes and
// of the global `opener` scope (never the dialog picks). The entries name no
// program, so a call that names one (`with`) is refused. Addresses are
// parsed and handed on in their normalised form; control characters, a user
// name or password in an http(s) address and attachments in a mailto:
// address are refused. The handler starts on the service's own thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "shell/core/serial_worker.hpp"
#include "shell/core/service.hpp"

namespace pennova::shell {

class OpenerService final : public Service {
 public:
  enum class Target { Url, Path };
  // Opens with the default handler.
  using Launcher = std::function<Result<void>(const std::string& target, Target kind)>;

  OpenerService(UserFolders folders, const ScopeLookup* lookup, Launcher launcher);
  ~OpenerService() override;

  std::string_view name() const override { return "opener"; }
  bool has_command(std::string_view command) const override;
  void call(ServiceCall call, Responder respond) override;

  bool url_allowed(const std::string& url) const;
  bool path_allowed(const std::string& path, const std::vector<CommandGrant>& grants) const;

 private:
  // The path (links replaced) when the scopes admit it.
  std::optional<std::filesystem::path> allowed_path(const std::string& path,
                                                    const std::vector<CommandGrant>& grants) const;

  UserFolders folders_;
  const ScopeLookup* lookup_;
  Launcher launcher_;
  SerialWorker worker_;  // last: stopped before the rest goes
};

// The address the opener hands on: parsed and normalised; fails when it is
// malformed or unsafe to hand to another program.
Result<std::string> opener_address(const std::string& url);

// The desktop's default handlers through GIO (defined in the platform layer).
OpenerService::Launcher default_desktop_launcher();

}  // namespace pennova::shell
