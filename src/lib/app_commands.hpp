// The application's commands: the names a page calls without "plugin:".
#pragma once

#include <memory>

#include "keychain/refresh_token.hpp"
#include "lib/app_context.hpp"
#include "shell/core/bridge.hpp"
#include "vault_runtime/vault_runtime.hpp"

namespace pennova::shell::gtk {
class Shell;
}

namespace pennova {

// What a command may be bound to when the table is made. Commands that need
// the windows (the calling window is named in CommandEnv::origin) reach them
// through `shell`, in their own *.gtk.cpp files.
struct CommandWiring {
  const AppContext& ctx;
  shell::gtk::Shell* shell = nullptr;
  // The key ring of the refresh-token commands; none: they answer that no
  // key ring is reachable.
  std::shared_ptr<keychain::SecretBackend> secrets = nullptr;
  // Makes the device-owner authentication of one unlock; none: device
  // unlock answers that it is unavailable.
  std::function<std::unique_ptr<vault_runtime::DeviceAuthenticator>()> device_authenticator = nullptr;
};

using CommandHandler = std::function<shell::Response(const shell::json& args, const shell::CommandEnv& env)>;

// Adds every row of the command table.
void register_app_commands(shell::AppCommandTable& table, CommandWiring wiring);

}  // namespace pennova
