/*
 * Makes the shell services for the start-up list and finishes the run once the event loop has
 * ended. The window and web view factories share one window object, and the dialog and file
 * factories share one path scope; both sit in a static made on first use. The SQL factory opens
 * the database at once, so a failure stops the start-up. The process factory joins page requests
 * and the shell's own quit to one quit round. What finish_run then does depends on whether a
 * restart was asked for.
 */
#include "lib/shell_services.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "lib/migrations.hpp"
#include "shell/core/dialog_service.hpp"
#include "shell/core/fs_service.hpp"
#include "shell/core/opener_service.hpp"
#include "shell/core/path_service.hpp"
#include "shell/core/private_folder.hpp"
#include "shell/core/process_service.hpp"
#include "shell/core/quit_round.hpp"
#include "shell/core/sql_service.hpp"
#include "shell/core/test_switches.hpp"
#include "shell/gtk/window_service.gtk.hpp"

namespace pennova {

namespace {

// What several services share, made once per run.
struct Shared {
  // The dialog and file services are handed this same object, so they work on one scope rather
  // than on two copies.
  std::shared_ptr<shell::PathScope> fs_scope = std::make_shared<shell::PathScope>();
  std::unique_ptr<shell::gtk::ShellWindows> windows;
};

Shared& shared() {
  static Shared s;
  return s;
}

// Created on the first call because it needs the shell; later calls return that object whatever
// wiring they pass.
shell::gtk::ShellWindows& windows(ServiceWiring& w) {
  auto& s = shared();
  if (!s.windows) s.windows = std::make_unique<shell::gtk::ShellWindows>(w.shell);
  return *s.windows;
}

shell::SystemFolders system_folders(ServiceWiring& w) {
  return shell::SystemFolders::from_environment(w.folders, w.ctx.config.identifier);
}

}  // namespace

std::shared_ptr<shell::Service> make_window_service(ServiceWiring& w) {
  return std::make_shared<shell::WindowService>(windows(w));
}

std::shared_ptr<shell::Service> make_webview_service(ServiceWiring& w) {
  return std::make_shared<shell::WebviewService>(windows(w));
}

std::shared_ptr<shell::Service> make_path_service(ServiceWiring& w) {
  return std::make_shared<shell::PathService>(system_folders(w));
}

std::shared_ptr<shell::Service> make_sql_service(ServiceWiring& w) {
  const std::string url(kNotesDatabaseUrl);
  shell::SqlLimits limits;
  // Test builds: a pause between a batch's statements, so that a test can
  // stop the program in the middle of one.
  if (const char* pause = shell::test_switch("PENNOVA_TEST_BATCH_PAUSE_MS"))
    limits.batch_pause = std::chrono::milliseconds(std::max(0L, std::strtol(pause, nullptr, 10)));
  auto sql = std::make_shared<shell::SqlService>(
      w.folders.app_data, std::map<std::string, std::vector<shell::Migration>>{{url, notes_database_migrations()}},
      limits);
  // Opening here, not at the first query, lets the start-up catch DatabaseOpenError by its type
  // and show the user the reason and the file.
  if (auto opened = sql->preload(url); !opened) {
    // Takes what follows the colon: "sqlite:notes.db" gives "notes.db", which is then looked up in
    // the application data folder.
    const std::string file = url.substr(url.find(':') + 1);
    throw DatabaseOpenError("sql: cannot open " + url + ": " + opened.error(), w.folders.app_data / file,
                            opened.error());
  }
  return sql;
}

std::shared_ptr<shell::Service> make_dialog_service(ServiceWiring& w) {
  // The shell owns the asset scope for the whole run.
  std::shared_ptr<shell::PathScope> asset_scope(std::shared_ptr<void>(), &w.shell.asset_scope());
  // The asset scope pointer aliases an empty shared_ptr, so dropping it never deletes the scope;
  // the shell has to outlive its use.
  return std::make_shared<shell::DialogService>(shell::make_gtk_file_chooser(), shared().fs_scope, asset_scope);
}

std::shared_ptr<shell::Service> make_fs_service(ServiceWiring& w) {
  return std::make_shared<shell::FsService>(system_folders(w), shared().fs_scope, &w.scopes, shell::user_umask());
}

std::shared_ptr<shell::Service> make_process_service(ServiceWiring& w) {
  shell::gtk::Shell* app = &w.shell;
  shell::QuitRound::Hooks hooks{
      [app](bool restart) {
        std::vector<std::string> labels;
        // Must pick the event by the same test as the emit below, or the round would wait for
        // windows that were sent nothing.
        for (const auto& to : app->event_bus().targets(restart ? kWillRestartEvent : kWillQuitEvent))
          labels.push_back(to.webview_label);
        return labels;
      },
      [app](bool restart) {
        app->event_service()->emit(restart ? kWillRestartEvent : kWillQuitEvent, shell::json::object());
      },
      [](unsigned ms, std::function<void()> fn) {
        // The callback outlives this call, so it is moved to the heap. It fires once, and the
        // destroy function frees it when the source is removed, even if it never fired.
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, ms,
            [](gpointer data) -> gboolean {
              (*static_cast<std::function<void()>*>(data))();
              return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(fn)),
            [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
      },
      [app] {
        if (GtkApplication* application = app->application()) g_application_quit(G_APPLICATION(application));
      },
      [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); },
  };
  // One round for the whole run: the shell and the process service share it,
  // and it lives until the program ends (a timer may still hold it then).
  static std::shared_ptr<shell::QuitRound> round;
  round = std::make_shared<shell::QuitRound>(std::move(hooks), kQuitWaitMs);
  app->set_quit_handler([r = round] { r->begin(false); });
  // A page's request may be a restart, so the flag is read when the request arrives, whereas the
  // shell's quit handler above always passes false. The number is ignored here; finish_run settles
  // the exit status.
  return std::make_shared<shell::ProcessService>([r = round](int) { r->begin(shell::process_restart_requested()); },
                                                 [r = round](const std::string& label) { r->answer(label); });
}

std::shared_ptr<shell::Service> make_opener_service(ServiceWiring& w) {
  return std::make_shared<shell::OpenerService>(w.folders, &w.scopes, shell::default_desktop_launcher());
}

void shell_services_ready(shell::gtk::Shell&) {
  // Does nothing when neither the window nor the web view factory has run.
  if (auto& windows = shared().windows) windows->attach_all();
}

int finish_run(int status) {
  if (shell::process_restart_requested()) {
    // A successful restart replaces this process, so the lines after this call run only when it
    // failed, with the reason in the returned text.
    const std::string error = shell::restart_process_now();
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return shell::process_exit_status(status);
}

}  // namespace pennova
