#include "lib/app_commands.hpp"

#include "app_metadata/app_metadata.hpp"

namespace pennova {

namespace {

using shell::AppCommand;
using shell::CommandEnv;
using shell::CommandThread;
using shell::json;
using shell::Response;

// One row per command. A later feature adds its commands here: the name the
// page calls, where it runs (Worker for slow network work), and a maker that
// binds the handler to the context.
struct CommandRow {
  const char* name;
  CommandThread thread;
  std::function<Response(const json&, const CommandEnv&)> (*make)(const AppContext&);
};

const CommandRow kCommandRows[] = {
    {"get_app_metadata", CommandThread::Main,
     [](const AppContext& ctx) -> std::function<Response(const json&, const CommandEnv&)> {
       return [&ctx](const json&, const CommandEnv&) {
         return Response::success(app_metadata::get_app_metadata(ctx.package, ctx.config.bundle_version));
       };
     }},
};

}  // namespace

void register_app_commands(shell::AppCommandTable& table, const AppContext& ctx) {
  for (const auto& row : kCommandRows) table.add(AppCommand{row.name, row.thread, row.make(ctx)});
}

}  // namespace pennova
