#include "lib/app_commands.hpp"

#include "app_metadata/app_metadata.hpp"
#include "link_metadata/fetcher.hpp"
#include "shell/core/command_args.hpp"

namespace pennova {

namespace {

using shell::AppCommand;
using shell::CommandEnv;
using shell::CommandThread;
using shell::json;
using shell::Response;

// One row per command. A later feature adds its commands here: the name the
// page calls, where it runs (Worker for slow network work; everything else
// runs on the main thread in arrival order), and a maker that binds the
// handler to what it needs.
struct CommandRow {
  const char* name;
  CommandThread thread;
  CommandHandler (*make)(CommandWiring& wiring);
};

const CommandRow kCommandRows[] = {
    {"get_app_metadata", CommandThread::Main,
     [](CommandWiring& w) -> CommandHandler {
       const AppContext& ctx = w.ctx;
       return [&ctx](const json&, const CommandEnv&) {
         return Response::success(app_metadata::get_app_metadata(ctx.package, ctx.config.bundle_version));
       };
     }},
    {"get_refresh_token", CommandThread::Main,
     [](CommandWiring& w) -> CommandHandler {
       return [secrets = w.secrets](const json&, const CommandEnv&) { return keychain::get_refresh_token(secrets.get()); };
     }},
    {"set_refresh_token", CommandThread::Main,
     [](CommandWiring& w) -> CommandHandler {
       return [secrets = w.secrets](const json& args, const CommandEnv&) {
         return keychain::set_refresh_token(secrets.get(), args);
       };
     }},
    {"delete_refresh_token", CommandThread::Main,
     [](CommandWiring& w) -> CommandHandler {
       return [secrets = w.secrets](const json&, const CommandEnv&) { return keychain::delete_refresh_token(secrets.get()); };
     }},
    // Downloads a page on a worker thread; other commands are served meanwhile.
    {"fetch_link_metadata", CommandThread::Worker,
     [](CommandWiring&) -> CommandHandler {
       return [config = link_metadata::default_fetch_config()](const json& args, const CommandEnv&) {
         const std::string url = shell::read_text(args, "fetch_link_metadata", "url");
         auto result = link_metadata::fetch_link_metadata(url, config);
         if (auto* failure = std::get_if<std::string>(&result)) return Response::failure(*failure);
         return Response::success(link_metadata::to_json(std::get<link_metadata::LinkMetadata>(result)));
       };
     }},
};

}  // namespace

void register_app_commands(shell::AppCommandTable& table, CommandWiring wiring) {
  for (const auto& row : kCommandRows) table.add(AppCommand{row.name, row.thread, row.make(wiring)});
}

}  // namespace pennova
