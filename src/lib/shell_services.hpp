// The shell services of this application (SQL with the notes database's
// migrations, dialogs, files, paths, process, opener, windows and web views),
// made for the start-up's service list.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "lib/service_wiring.hpp"

namespace pennova {

std::shared_ptr<shell::Service> make_window_service(ServiceWiring& w);
std::shared_ptr<shell::Service> make_webview_service(ServiceWiring& w);
std::shared_ptr<shell::Service> make_path_service(ServiceWiring& w);
// The notes database could not be opened or brought up to date; the file
// was left as it was.
struct DatabaseOpenError : std::runtime_error {
  DatabaseOpenError(const std::string& what, std::filesystem::path file, std::string reason)
      : std::runtime_error(what), file(std::move(file)), reason(std::move(reason)) {}
  std::filesystem::path file;
  std::string reason;
};

// Opens notes.db and applies its migrations; throws DatabaseOpenError when
// that fails.
std::shared_ptr<shell::Service> make_sql_service(ServiceWiring& w);
std::shared_ptr<shell::Service> make_dialog_service(ServiceWiring& w);
std::shared_ptr<shell::Service> make_fs_service(ServiceWiring& w);
// Every way of ending the program (and a restart) first sends kWillQuitEvent
// (kWillRestartEvent) to every window, then waits until each window that
// listens for it has answered `plugin:process|ready_to_quit`, for at most
// kQuitWaitMs; the windows that did not answer are named on stderr.
inline constexpr std::string_view kWillQuitEvent = "pennova:app-will-quit";
inline constexpr std::string_view kWillRestartEvent = "pennova:app-will-restart";
inline constexpr unsigned kQuitWaitMs = 5000;
std::shared_ptr<shell::Service> make_process_service(ServiceWiring& w);
std::shared_ptr<shell::Service> make_opener_service(ServiceWiring& w);

// Once window "main" exists: its close requests reach its page.
void shell_services_ready(shell::gtk::Shell& shell);

// After the event loop has ended and the host is torn down: a restart asked
// for by a page starts the program again in place of this process; else
// answers the exit status (the one a page asked for, or `status`).
int finish_run(int status);

}  // namespace pennova
