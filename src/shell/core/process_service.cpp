/*
 * Answers the page's commands for ending or restarting the program, and starts the executable
 * again. A call only records what was asked in process-wide flags and asks for the loop to end;
 * the flags can be read later, without the service object. restart_process_now is a separate step
 * that replaces the process image.
 */
#include "shell/core/process_service.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "shell/core/typed_args.hpp"

namespace pennova::shell {

namespace {
std::atomic<bool> restart_requested{false};
std::atomic<bool> exit_requested{false};
std::atomic<int> exit_status{0};
}  // namespace

bool process_restart_requested() { return restart_requested.load(); }

int process_exit_status(int fallback) { return exit_requested ? exit_status.load() : fallback; }

void ProcessService::call(ServiceCall call, Responder respond) {
  if (call.command == "ready_to_quit") {
    respond(Response::success());
    if (ready_) ready_(call.origin.window_label);
    return;
  }
  int status = 0;
  if (call.command == "exit") {
    auto code = read_fields(call.command, [&] {
      int given = 0;
      ArgFields(call.args).optional("code", given);
      return given;
    });
    // Bad arguments are answered here, before any flag is set, so the program keeps running. A
    // missing code counts as 0.
    if (!code) return respond(Response::failure(code.error()));
    status = *code;
    // The status is stored before its flag, so a reader that sees the flag also finds the status.
    exit_status = status;
    exit_requested = true;
  } else {
    restart_requested = true;
  }
  respond(Response::success());
  if (quit_) quit_(status);
}

std::string restart_process_now() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  // Each argument ends in a NUL, and empty ones are kept: "app\0\0-x\0" gives "app", "" and "-x".
  for (std::size_t start = 0; start < all.size();) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  if (args.empty()) return "cannot read this program's arguments";
  std::vector<char*> argv;
  // These pointers lead into args, which must not change until execv has run.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // After a self-update the program file was replaced: /proc/self/exe still
  // names the old, deleted file, so the new program is started by its path.
  std::error_code ec;
  std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  constexpr std::string_view kDeleted = " (deleted)";
  if (!ec && self.size() > kDeleted.size() && self.ends_with(kDeleted)) {
    self.resize(self.size() - kDeleted.size());
    ::execv(self.c_str(), argv.data());
  }
  ::execv("/proc/self/exe", argv.data());
  // Reached only when execv failed, since a successful one does not return.
  return std::string("cannot start the program again: ") + std::strerror(errno);
}

}  // namespace pennova::shell
