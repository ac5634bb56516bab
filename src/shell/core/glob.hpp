// Glob matching, the one matcher behind the path scopes, the permission
// table's window labels and remote addresses, and the opener's addresses.
#pragma once

#include <string>
#include <string_view>

namespace pennova::shell {

// Glob over a whole path: '*' never matches '/', a whole component '**'
// matches any number of folders (none included), and no wildcard matches a
// '.' at the start of a file or folder name. Letters compare exactly
// (Linux file systems are case-sensitive).
bool path_glob_match(std::string_view pattern, std::string_view path);

// Glob over a window or web-view label: '*' is any run of characters.
bool label_glob_match(std::string_view pattern, std::string_view label);

// Glob over an address: '*' is any run of characters, '/' included.
bool url_glob_match(std::string_view pattern, std::string_view url);

// A pattern that matches exactly this literal path (wildcards escaped).
std::string glob_escape(std::string_view literal);

}  // namespace pennova::shell
