// The native start-up.
#pragma once

namespace pennova {

// Builds the host and runs its event loop; answers the process's exit
// status (after the host is torn down, a restart asked for by a page starts
// the program again in place of this process). `--automation` lets
// WebKitWebDriver drive window "main".
int run(int argc, char** argv);

}  // namespace pennova
