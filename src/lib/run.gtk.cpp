#include <glib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "lib/app_commands.hpp"
#include "lib/app_context.hpp"
#include "lib/migrations.hpp"
#include "lib/run.hpp"
#include "lib/service_wiring.hpp"
#include "lib/shell_services.hpp"
#include "shell/core/database_guard.hpp"
#include "shell/core/private_folder.hpp"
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
              "\n\nNothing was changed: the file was left exactly as it was. " + product + " will now quit.",
          ""};
}

// What the user is told when notes.db is damaged, and what the other
// choice does with its files.
shell::gtk::StartFailure damaged_database(const std::string& product, const std::string& reason,
                                          const std::filesystem::path& file,
                                          const std::vector<shell::MovedFile>& moves) {
  std::string names;
  for (const auto& m : moves) names += "\n" + m.from.filename().string() + " \u2192 " + m.to.filename().string();
  return {product + ": the notes database is damaged", product + "'s notes database is damaged.",
          "Reason: " + reason + "\n\nFile: " + file.string() +
              "\n\nNothing was changed. Quit leaves the files exactly as they are (to be repaired, or replaced with a "
              "backup). \u201cMove Aside and Start Fresh\u201d renames them in " +
              file.parent_path().string() + ", deleting nothing:\n" + names +
              "\n\nand starts with an empty notes database.",
          "_Move Aside and Start Fresh"};
}

// Looks at notes.db before anything opens it for writing. Answers false when
// the start cannot go on (the user chose to quit, or the files could not be
// moved).
bool check_notes_database(GtkApplication* app, const std::string& product, const std::filesystem::path& file) {
  const shell::DatabaseInspection seen = shell::inspect_database(file);
  for (const auto& note : seen.notes) std::fprintf(stderr, "pennova: %s\n", note.c_str());
  if (seen.verdict == shell::DatabaseInspection::Verdict::read_only)
    std::fprintf(stderr, "pennova: %s may not be written: it is opened read-only\n", file.c_str());
  if (seen.verdict != shell::DatabaseInspection::Verdict::damaged) return true;
  std::fprintf(stderr, "pennova: the notes database is damaged: %s\n", seen.reason.c_str());
  const std::string stamp = shell::file_time_stamp();
  const auto failure = damaged_database(product, seen.reason, file, shell::damaged_file_names(file, stamp));
  std::fprintf(stderr, "%s\n%s\n", failure.heading.c_str(), failure.details.c_str());
  if (shell::gtk::ask_start_failure(app, failure) != shell::gtk::StartChoice::alternative) return false;
  auto moved = shell::move_database_aside(file, stamp);
  if (!moved) {
    std::fprintf(stderr, "pennova: %s\n", moved.error().c_str());
    shell::gtk::ask_start_failure(app, {product + ": the notes database cannot be moved",
                                        product + " cannot move its damaged notes database aside.",
                                        "Reason: " + moved.error() + "\n\n" + product + " will now quit.", ""});
    return false;
  }
  for (const auto& m : *moved) std::fprintf(stderr, "pennova: moved %s to %s\n", m.from.c_str(), m.to.c_str());
  return true;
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

  // Everything the program and the processes it starts create (the notes
  // database and its logs, the web views' storage) is its user's alone;
  // the user's own mask is kept for what is saved outside the data folder.
  shell::enter_private_umask();

  std::unique_ptr<AppContext> ctx;
  try {
    ctx = build_app_context();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "failed to build the application: %s\n", e.what());
    return kStartFailureStatus;
  }

  const shell::UserFolders folders = user_folders(ctx->config);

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
      // A folder made by an earlier version, or under another mask, is closed
      // to other users before anything in it is opened.
      auto made_private = shell::make_folder_private(folders.app_data);
      if (!made_private) {
        std::fprintf(stderr, "failed to build the application: %s\n", made_private.error().c_str());
        start_status = kStartFailureStatus;
        return false;
      }
      for (const auto& change : *made_private) {
        std::fprintf(stderr, "pennova: made private: %s (%s -> %s)\n", change.path.c_str(),
                     shell::octal_permissions(change.before).c_str(), shell::octal_permissions(change.after).c_str());
      }
      if (!check_notes_database(shell.application(), ctx->config.product_name,
                                folders.app_data / std::string(kNotesDatabaseFile))) {
        start_status = kStartFailureStatus;
        return false;
      }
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
    register_app_commands(
        commands, CommandWiring{*ctx, &app_shell,
                                std::make_shared<keychain::KeyRingWithRunMemory>(keychain::system_secret_backend()),
                                vault_runtime::make_polkit_authenticator});
    app_shell.set_setup_hook(setup_app);
    status = app_shell.run(static_cast<int>(args.size()) - 1, args.data());
  }
  if (start_status != 0) return start_status;
  // The host is torn down; a restart asked for by a page happens here.
  return finish_run(status);
}

}  // namespace pennova
