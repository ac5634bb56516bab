#include <glib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "lib/app_commands.hpp"
#include "lib/app_context.hpp"
#include "lib/run.hpp"
#include "lib/service_wiring.hpp"
#include "lib/shell_services.hpp"
#include "shell/gtk/shell.hpp"
#include "shell/gtk/start_failure_dialog.hpp"
#include "vault_runtime/polkit_authenticator.hpp"

namespace pennova {

namespace {

std::filesystem::path special_dir(GUserDirectory which, const std::filesystem::path& home, const char* fallback) {
  const char* dir = g_get_user_special_dir(which);
  return dir ? std::filesystem::path(dir) : home / fallback;
}

shell::UserFolders user_folders(const AppConfig& config) {
  shell::UserFolders f;
  f.home = g_get_home_dir();
  f.app_data = std::filesystem::path(g_get_user_data_dir()) / config.identifier;
  f.desktop = special_dir(G_USER_DIRECTORY_DESKTOP, f.home, "Desktop");
  f.documents = special_dir(G_USER_DIRECTORY_DOCUMENTS, f.home, "Documents");
  f.downloads = special_dir(G_USER_DIRECTORY_DOWNLOAD, f.home, "Downloads");
  return f;
}

// What the user is told when notes.db cannot be opened.
shell::gtk::StartFailure database_failure(const std::string& product, const DatabaseOpenError& e) {
  return {product + ": the notes database cannot be opened", product + " cannot open its notes database.",
          "Reason: " + e.reason + "\n\nFile: " + e.file.string() +
              "\n\nNothing was changed: the file was left exactly as it was. " + product + " will now quit."};
}

}  // namespace

int run(int argc, char** argv) {
  // Our own switches are taken out before GApplication reads the rest.
  shell::gtk::ShellOptions options;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strcmp(argv[i], "--automation") == 0) {
      options.automation = true;
      continue;
    }
    args.push_back(argv[i]);
  }
  args.push_back(nullptr);

  std::unique_ptr<AppContext> ctx;
  try {
    ctx = build_app_context();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "failed to build the application: %s\n", e.what());
    return kStartFailureStatus;
  }

  const shell::UserFolders folders = user_folders(ctx->config);
  std::error_code ec;
  std::filesystem::create_directories(folders.app_data, ec);
  if (ec) {
    std::fprintf(stderr, "failed to build the application: cannot create %s: %s\n", folders.app_data.c_str(),
                 ec.message().c_str());
    return kStartFailureStatus;
  }

  int status = 0;
  int start_status = 0;
  {
    // The shell stops every service's work before it goes (see ~Shell).
    shell::ServiceRegistry services;
    shell::AppCommandTable commands;
    shell::gtk::Shell app_shell(*ctx, services, commands, folders, options);
    // The services (notes.db among them) start in the primary instance only:
    // a later launch hands its arguments to the running one untouched.
    app_shell.set_start_hook([&](shell::gtk::Shell& shell) {
      try {
        register_services(ServiceWiring{*ctx, folders, *ctx->permissions, shell}, services);
        return true;
      } catch (const DatabaseOpenError& e) {
        std::fprintf(stderr, "failed to build the application: %s\n", e.what());
        const shell::gtk::StartFailure failure = database_failure(ctx->config.product_name, e);
        std::fprintf(stderr, "%s\n%s\n", failure.heading.c_str(), failure.details.c_str());
        shell::gtk::show_start_failure_dialog(shell.application(), failure);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "failed to build the application: %s\n", e.what());
        g_application_quit(G_APPLICATION(shell.application()));
      }
      start_status = kStartFailureStatus;
      return false;
    });
    register_app_commands(commands, CommandWiring{*ctx, &app_shell, keychain::system_secret_backend(),
                                                  vault_runtime::make_polkit_authenticator});
    app_shell.set_setup_hook(setup_app);
    status = app_shell.run(static_cast<int>(args.size()) - 1, args.data());
  }
  if (start_status != 0) return start_status;
  // The host is torn down; a restart asked for by a page happens here.
  return finish_run(status);
}

}  // namespace pennova
