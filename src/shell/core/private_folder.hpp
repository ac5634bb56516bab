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
