// The native start-up.
#pragma once

namespace pennova {

// Builds the host and runs its event loop; answers the process's exit
// status. `--automation` lets WebKitWebDriver drive window "main".
int run(int argc, char** argv);

}  // namespace pennova
