// The application's commands: the names a page calls without "plugin:".
#pragma once

#include "lib/app_context.hpp"
#include "shell/core/bridge.hpp"

namespace pennova {

// Adds every row of the command table, reading what each needs from `ctx`
// (which outlives the table).
void register_app_commands(shell::AppCommandTable& table, const AppContext& ctx);

}  // namespace pennova
