// The command bridge's decisions, free of any toolkit: a page's call is
// either a shell-service command ("plugin:<service>|<command>"), admitted
// through the permission table and handed to the registered service, or an
// application command looked up in the dispatch table.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/serial_worker.hpp"
#include "shell/core/permission_table.hpp"
#include "shell/core/service.hpp"

namespace pennova::shell {

std::string not_allowed_text(std::string_view name);  // "Command {} not allowed by ACL"
std::string not_found_text(std::string_view name);    // "Command {} not found"

// Services by name, registered once at start-up in their order.
class ServiceRegistry {
 public:
  void add(std::shared_ptr<Service> service);
  Service* find(std::string_view name) const;
  std::vector<std::string> names() const;  // in registration order
  // Stops every service, the last registered first.
  void stop_all();

 private:
  std::vector<std::shared_ptr<Service>> order_;
  std::map<std::string, Service*, std::less<>> by_name_;
};

// What an application command gets besides its JSON arguments.
struct CommandEnv {
  CallOrigin origin;
  // Emits a native event to every window.
  std::function<void(std::string_view event, const json& payload)> emit;
};

enum class CommandThread { Main, Worker };

struct AppCommand {
  std::string name;
  CommandThread thread = CommandThread::Main;
  // Reads its arguments with the readers of typed_args.hpp and answers;
  // a failed read rejects the call with its text.
  std::function<Response(const json& args, const CommandEnv& env)> run;
};

class AppCommandTable {
 public:
  void add(AppCommand command);
  const AppCommand* find(std::string_view name) const;  // exact, case-sensitive
  std::vector<std::string> names() const;

 private:
  std::map<std::string, AppCommand, std::less<>> commands_;
};

struct IncomingCall {
  std::string name;
  json args = json::object();
  std::optional<std::string> body;
  CallOrigin origin;
  std::function<bool(std::uint64_t channel_id, json message)> send_to_channel;
  std::function<void(std::string_view event, const json& payload)> emit;
};

class Bridge {
 public:
  Bridge(const GuardedPermissionTable& table, const ServiceRegistry& services, const AppCommandTable& commands,
         WorkerPool& workers)
      : table_(table), services_(services), commands_(commands), workers_(workers) {}

  // Runs on the main thread; `respond` is called exactly once, on this
  // thread for everything but worker commands and services that answer later.
  void handle(IncomingCall call, Responder respond) const;

 private:
  void handle_service(IncomingCall call, const Responder& respond) const;
  void handle_app_command(IncomingCall call, const Responder& respond) const;

  const GuardedPermissionTable& table_;
  const ServiceRegistry& services_;
  const AppCommandTable& commands_;
  WorkerPool& workers_;
};

}  // namespace pennova::shell
