// Device-owner authentication through polkit: the action
// co.kavri.pennova.unlock-vault (installed with the program, "auth_self" for
// the active session) checked for this process with user interaction, so the
// desktop's authentication agent asks for the user's own password.
#pragma once

#include <memory>

#include "vault_runtime/vault_runtime.hpp"

namespace pennova::vault_runtime {

inline constexpr const char* kUnlockAction = "co.kavri.pennova.unlock-vault";

// The check runs on the main loop; replies come back there.
std::unique_ptr<DeviceAuthenticator> make_polkit_authenticator();

}  // namespace pennova::vault_runtime
