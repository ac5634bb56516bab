// Text files that the build compiles into the program (configuration,
// permission table, the script injected into the application's pages).
#pragma once

#include <string_view>

namespace pennova::shell::embedded_text {

std::string_view app_config_json();
std::string_view permissions_json();
std::string_view menu_actions_json();
std::string_view host_script();

}  // namespace pennova::shell::embedded_text
