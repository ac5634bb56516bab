/*
 * Routes each incoming call to a registered service or an application command and sends the answer
 * through the responder. Service calls must hold a grant before the service is even looked up;
 * application commands are found by name and run either at once or on a worker. The two registries
 * treat duplicates differently: the first service of a name stays, while a later command replaces
 * the earlier one.
 */
#include "shell/core/bridge.hpp"

#include <exception>

namespace pennova::shell {

std::string not_allowed_text(std::string_view name) { return "Command " + std::string(name) + " not allowed by ACL"; }

std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

void ServiceRegistry::add(std::shared_ptr<Service> service) {
  const std::string name(service->name());
  if (by_name_.contains(name)) return;  // the first registration wins
  // Taken before the shared pointer is moved below; order_ keeps the service alive for this raw
  // pointer.
  by_name_[name] = service.get();
  order_.push_back(std::move(service));
}

Service* ServiceRegistry::find(std::string_view name) const {
  const auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : it->second;
}

std::vector<std::string> ServiceRegistry::names() const {
  std::vector<std::string> out;
  for (const auto& s : order_) out.emplace_back(s->name());
  return out;
}

void ServiceRegistry::stop_all() {
  // Stops in reverse order of registration, so a service stops before those registered ahead of
  // it.
  for (auto it = order_.rbegin(); it != order_.rend(); ++it) (*it)->stop();
}

void AppCommandTable::add(AppCommand command) {
  // Copied first, because the command that holds the name is moved into the same call.
  std::string name = command.name;
  commands_.insert_or_assign(std::move(name), std::move(command));
}

const AppCommand* AppCommandTable::find(std::string_view name) const {
  const auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

std::vector<std::string> AppCommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, _] : commands_) out.push_back(name);
  return out;
}

namespace {

// Runs a command. Commands report their failures as answers; should one
// throw all the same (a library's fault, memory), the call is rejected with
// the text and nothing thrown crosses the bridge.
Response run_guarded(const AppCommand& command, const json& args, const CommandEnv& env) {
  try {
    return command.run(args, env);
  } catch (const std::exception& e) {
    return Response::failure(e.what());
  } catch (...) {
    return Response::failure("Command " + command.name + " failed");
  }
}

}  // namespace

void Bridge::handle(IncomingCall call, Responder respond) const {
  // Arguments of any other JSON type, null included, are replaced by an empty object, so both
  // paths can rely on getting one.
  if (!call.args.is_object()) call.args = json::object();
  if (parse_command_name(call.name).is_plugin) {
    handle_service(std::move(call), respond);
  } else {
    handle_app_command(std::move(call), respond);
  }
}

void Bridge::handle_service(IncomingCall call, const Responder& respond) const {
  const CommandName parsed = parse_command_name(call.name);
  std::vector<CommandGrant> grants =
      table_.find_grants(call.name, call.origin.window_label, call.origin.webview_label, call.origin);
  // Grants are checked before existence, so a caller without one gets the same refusal for an
  // unknown command as for a known one.
  if (grants.empty()) {
    respond(Response::failure(not_allowed_text(call.name)));
    return;
  }
  Service* service = services_.find(parsed.service);
  if (!service || !service->has_command(parsed.command)) {
    respond(Response::failure(not_found_text(parsed.command)));
    return;
  }
  // The call's parts are moved only now, after the grant lookup has read the origin. The service
  // receives its grants and the responder, and gives the answer itself.
  ServiceCall sc;
  sc.command = parsed.command;
  sc.args = std::move(call.args);
  sc.body = std::move(call.body);
  sc.origin = std::move(call.origin);
  sc.grants = std::move(grants);
  sc.send_to_channel = std::move(call.send_to_channel);
  try {
    service->call(std::move(sc), respond);
  } catch (const std::exception& e) {
    respond(Response::failure(e.what()));
  }
}

void Bridge::handle_app_command(IncomingCall call, const Responder& respond) const {
  const AppCommand* command = commands_.find(call.name);
  if (!command) {
    respond(Response::failure(not_found_text(call.name)));
    return;
  }
  CommandEnv env{std::move(call.origin), std::move(call.emit)};
  // Runs on the calling thread and answers before handle returns.
  if (command->thread == CommandThread::Main) {
    respond(run_guarded(*command, call.args, env));
    return;
  }
  // The job may run after this function has returned, so it owns the arguments, the environment
  // and a copy of the responder. The command is only pointed to: its table entry must stay in
  // place until the job is done.
  workers_.post([command, args = std::move(call.args), env = std::move(env), respond] {
    respond(run_guarded(*command, args, env));
  });
}

}  // namespace pennova::shell
