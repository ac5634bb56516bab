#include "lib/app_commands.hpp"

#include "app_metadata/app_metadata.hpp"
#include "lib/main_loop_probe.hpp"
#include "link_metadata/fetcher.hpp"
#include "menu_bar/menu_model.hpp"
#include "share_picker/share_picker.hpp"
#include "vault_runtime/vault_runtime.hpp"
#include "shell/core/typed_args.hpp"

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
       return
           [secrets = w.secrets](const json&, const CommandEnv&) { return keychain::get_refresh_token(secrets.get()); };
     }},
    {"set_refresh_token", CommandThread::Main,
     [](CommandWiring& w) -> CommandHandler {
       return [secrets = w.secrets](const json& args, const CommandEnv&) {
         return keychain::set_refresh_token(secrets.get(), args);
       };
     }},
    {"delete_refresh_token", CommandThread::Main,
     [](CommandWiring& w) -> CommandHandler {
       return [secrets = w.secrets](const json&, const CommandEnv&) {
         return keychain::delete_refresh_token(secrets.get());
       };
     }},
    // The focused window's marks for the menu bar's items.
    {"sync_menu_state", CommandThread::Main,
     [](CommandWiring&) -> CommandHandler {
       return [](const json& args, const CommandEnv&) {
         const auto states = menu_bar::read_state_payload(args);  // a bad payload changes nothing
         if (!states) return Response::failure(states.error());
         if (auto* marks = menu_bar::installed_marks()) menu_bar::apply_states(*states, *marks);
         return Response::success();
       };
     }},
    // Shows the share picker for a note's text in the calling window.
    {"share_note_text", CommandThread::Main,
     [](CommandWiring&) -> CommandHandler {
       return [](const json& args, const CommandEnv& env) {
         const auto payload = share_picker::read_share_payload(args);
         if (!payload) return Response::failure(payload.error());
         const auto& present = share_picker::presenter();
         if (!present) return Response::failure("The share picker is not available.");
         if (auto shown = present(env.origin.window_label, payload->text, payload->anchor); !shown)
           return Response::failure(shown.error());
         return Response::success();
       };
     }},
    // The vault's unlocked flag of one organisation (argument "orgId").
    {"get_vault_status", CommandThread::Main,
     [](CommandWiring&) -> CommandHandler {
       return [](const json& args, const CommandEnv&) {
         const auto org = shell::read_arg<std::string>("get_vault_status", args, "orgId");
         if (!org) return Response::failure(org.error());
         return Response::success(vault_runtime::get_vault_status(vault_runtime::process_vault_state(), *org));
       };
     }},
    {"lock_vault", CommandThread::Main,
     [](CommandWiring&) -> CommandHandler {
       return [](const json& args, const CommandEnv& env) {
         const auto org = shell::read_arg<std::string>("lock_vault", args, "orgId");
         if (!org) return Response::failure(org.error());
         return Response::success(vault_runtime::lock_vault(vault_runtime::process_vault_state(), *org, env.emit));
       };
     }},
    {"mark_vault_unlocked", CommandThread::Main,
     [](CommandWiring&) -> CommandHandler {
       return [](const json& args, const CommandEnv& env) {
         const auto org = shell::read_arg<std::string>("mark_vault_unlocked", args, "orgId");
         if (!org) return Response::failure(org.error());
         return Response::success(
             vault_runtime::mark_vault_unlocked(vault_runtime::process_vault_state(), *org, env.emit));
       };
     }},
    // Waits for the system's authentication on a worker thread; the prompt
    // and the main loop keep running.
    {"unlock_vault_with_device_auth", CommandThread::Worker,
     [](CommandWiring& w) -> CommandHandler {
       return [make = w.device_authenticator](const json& args, const CommandEnv& env) {
         const auto org = shell::read_arg<std::string>("unlock_vault_with_device_auth", args, "orgId");
         if (!org) return Response::failure(org.error());
         if (!make) return Response::success(json{{"status", "failed"}, {"message", vault_runtime::kUnavailableText}});
         auto authenticator = make();
         return Response::success(vault_runtime::unlock_with_device_auth(vault_runtime::process_vault_state(), *org,
                                                                         *authenticator, env.emit));
       };
     }},
    // Whether device unlock can be offered (asks the system's authority; no prompt).
    {"vault_device_unlock_available", CommandThread::Worker,
     [](CommandWiring& w) -> CommandHandler {
       return [make = w.device_authenticator](const json&, const CommandEnv&) {
         auto authenticator = make ? make() : nullptr;
         return Response::success(vault_runtime::device_unlock_available(authenticator.get()));
       };
     }},
    // Downloads a page on a worker thread; other commands are served meanwhile.
    {"fetch_link_metadata", CommandThread::Worker,
     [](CommandWiring&) -> CommandHandler {
       return [config = link_metadata::default_fetch_config()](const json& args, const CommandEnv&) {
         const auto url = shell::read_arg<std::string>("fetch_link_metadata", args, "url");
         if (!url) return Response::failure(url.error());
         auto result = link_metadata::fetch_link_metadata(*url, config);
         if (!result) return Response::failure(result.error());
         return Response::success(link_metadata::to_json(*result));
       };
     }},
    // Benchmarks: the longest main-loop gap since the last call (probe on
    // with PENNOVA_BENCH_MAIN_LOOP=1 in a test build only).
    {"bench_main_loop_stall", CommandThread::Main,
     [](CommandWiring&) -> CommandHandler {
       return [](const json&, const CommandEnv&) {
         auto& probe = MainLoopProbe::instance();
         if (!probe.started())
           return Response::failure("the main-loop probe is off (a test build with PENNOVA_BENCH_MAIN_LOOP=1)");
         return Response::success(json::object({{"longest_ms", probe.read_and_reset()}}));
       };
     }},
};

}  // namespace

void register_app_commands(shell::AppCommandTable& table, CommandWiring wiring) {
  for (const auto& row : kCommandRows) table.add(AppCommand{row.name, row.thread, row.make(wiring)});
}

}  // namespace pennova
