// Which shell services the host starts, in their order, and the set-up hook.
#pragma once

#include "lib/app_context.hpp"
#include "shell/core/bridge.hpp"
#include "shell/gtk/shell.hpp"

namespace pennova {

// What a service may need when it is created.
struct ServiceWiring {
  AppContext& ctx;
  shell::UserFolders folders;
  const shell::ScopeLookup& scopes;
  shell::gtk::Shell& shell;
};

// Creates and registers the services in order. Throws when one of them
// cannot start (for example the database cannot be opened).
void register_services(ServiceWiring wiring, shell::ServiceRegistry& services);

// Runs once when the event loop is ready and window "main" exists.
void setup_app(shell::gtk::Shell& shell);

}  // namespace pennova
