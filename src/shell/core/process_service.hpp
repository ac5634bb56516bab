// `plugin:process|restart`, `exit` and `ready_to_quit`. A restart ends the
// event loop, and once the application has shut down, the program replaces
// itself with a fresh start of the same executable and arguments (so the
// single-instance name is free again when the new start claims it).
// `ready_to_quit` is a page's answer to the notice that the program ends: the
// calling window has written everything it held.
#pragma once

#include <functional>

#include "shell/core/service.hpp"

namespace pennova::shell {

class ProcessService final : public Service {
 public:
  // `quit` ends the event loop with the given exit status (after the pages
  // were told); `ready` takes a window's answer to that notice.
  explicit ProcessService(std::function<void(int status)> quit,
                          std::function<void(const std::string& window_label)> ready = {})
      : quit_(std::move(quit)), ready_(std::move(ready)) {}

  std::string_view name() const override { return "process"; }
  bool has_command(std::string_view command) const override {
    return command == "restart" || command == "exit" || command == "ready_to_quit";
  }
  void call(ServiceCall call, Responder respond) override;

 private:
  std::function<void(int)> quit_;
  std::function<void(const std::string&)> ready_;
};

// Whether a restart was asked for during this run.
bool process_restart_requested();
// The exit status a page asked for with `exit`, else `fallback`.
int process_exit_status(int fallback);

// Starts this executable again in place of this process, with the same
// arguments and environment. Returns only when that fails (answers the error).
std::string restart_process_now();

}  // namespace pennova::shell
