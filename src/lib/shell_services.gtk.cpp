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
#include "shell/core/sql_service.hpp"
#include "shell/core/test_switches.hpp"
#include "shell/gtk/window_service.gtk.hpp"

namespace pennova {

namespace {

// What several services share, made once per run.
struct Shared {
  std::shared_ptr<shell::PathScope> fs_scope = std::make_shared<shell::PathScope>();
  std::unique_ptr<shell::gtk::ShellWindows> windows;
};

Shared& shared() {
  static Shared s;
  return s;
}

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
  if (auto opened = sql->preload(url); !opened) {
    const std::string file = url.substr(url.find(':') + 1);
    throw DatabaseOpenError("sql: cannot open " + url + ": " + opened.error(), w.folders.app_data / file,
                            opened.error());
  }
  return sql;
}

std::shared_ptr<shell::Service> make_dialog_service(ServiceWiring& w) {
  // The shell owns the asset scope for the whole run.
  std::shared_ptr<shell::PathScope> asset_scope(std::shared_ptr<void>(), &w.shell.asset_scope());
  return std::make_shared<shell::DialogService>(shell::make_gtk_file_chooser(), shared().fs_scope, asset_scope);
}

std::shared_ptr<shell::Service> make_fs_service(ServiceWiring& w) {
  return std::make_shared<shell::FsService>(system_folders(w), shared().fs_scope, &w.scopes, shell::user_umask());
}

std::shared_ptr<shell::Service> make_process_service(ServiceWiring& w) {
  shell::gtk::Shell* app = &w.shell;
  return std::make_shared<shell::ProcessService>([app](int) {
    GApplication* application = app->application() ? G_APPLICATION(app->application()) : nullptr;
    if (!application) return;
    if (!shell::process_restart_requested()) return g_application_quit(application);
    // Before a restart every window hears of it and gets a moment to finish
    // its pending saves; a second request within that moment changes nothing.
    static bool restart_pending = false;
    if (restart_pending) return;
    restart_pending = true;
    app->emit_all(std::string(kWillRestartEvent), nlohmann::json::object());
    g_timeout_add(
        kRestartGraceMs,
        [](gpointer data) -> gboolean {
          g_application_quit(G_APPLICATION(data));
          return G_SOURCE_REMOVE;
        },
        application);
  });
}

std::shared_ptr<shell::Service> make_opener_service(ServiceWiring& w) {
  return std::make_shared<shell::OpenerService>(w.folders, &w.scopes, shell::default_desktop_launcher());
}

void shell_services_ready(shell::gtk::Shell&) {
  if (auto& windows = shared().windows) windows->attach_all();
}

int finish_run(int status) {
  if (shell::process_restart_requested()) {
    const std::string error = shell::restart_process_now();
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return shell::process_exit_status(status);
}

}  // namespace pennova
