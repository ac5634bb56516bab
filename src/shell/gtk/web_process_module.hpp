// The module the program loads into WebKit's web processes
// (src/web_process), carried inside the program and written out at start-up
// into a private folder of its own, which is removed again at the end.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace pennova::shell::gtk {

// The module's bytes (generated at build time).
std::string_view web_process_module();

class WebProcessModuleFolder {
 public:
  // A new folder (mode 0700) under the user's runtime folder holding the
  // module, or why it cannot be written.
  static Result<std::unique_ptr<WebProcessModuleFolder>> write();
  ~WebProcessModuleFolder();
  WebProcessModuleFolder(const WebProcessModuleFolder&) = delete;
  WebProcessModuleFolder& operator=(const WebProcessModuleFolder&) = delete;

  const std::string& path() const { return folder_; }

 private:
  explicit WebProcessModuleFolder(std::string folder) : folder_(std::move(folder)) {}
  std::string folder_;
};

}  // namespace pennova::shell::gtk
