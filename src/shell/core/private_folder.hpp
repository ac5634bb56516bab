// The application's data folder holds every note in clear: only its owner
// may read it, whatever the umask of the session that started the program.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace pennova::shell {

// The mask the program runs with: what it and every process it starts (the
// web engine's storage, SQLite's log files) create is its owner's alone.
inline constexpr unsigned kPrivateUmask = 077;

// Sets kPrivateUmask for the process; the first call keeps the mask it
// replaced, the user's own, which user_umask() answers from then on.
void enter_private_umask();

// The mask the user started the program with. What is made for the user
// outside the data folder (exports, saved copies) follows it, as any of
// their programs would: files 0666 & ~mask, folders 0777 & ~mask. Before
// enter_private_umask, the process's current mask.
unsigned user_umask();

struct PermissionChange {
  std::filesystem::path path;
  std::filesystem::perms before;
  std::filesystem::perms after;
};

// Creates `folder` when missing, then takes every permission of the group and
// of others from it and from everything inside it (symbolic links are neither
// followed nor changed; the owner's own bits stay, so a file its owner made
// read-only stays read-only). Answers each change made, in the order made.
Result<std::vector<PermissionChange>> make_folder_private(const std::filesystem::path& folder);

// "0644" for the bits of `p`.
std::string octal_permissions(std::filesystem::perms p);

}  // namespace pennova::shell
