#include "lib/service_wiring.hpp"

#include "updater/updater_service.hpp"

namespace pennova {

namespace {

using Factory = std::shared_ptr<shell::Service> (*)(ServiceWiring&);

// The services in the order they start. The window-state service is native
// (the shell restores and saves every window itself); the shell registers
// its own "event" service. A service added later takes its row here.
const Factory kServiceRows[] = {
    // window-state: native, in the shell.
    // sql, with the migrations of notes.db: added with the store services.
    [](ServiceWiring& w) -> std::shared_ptr<shell::Service> { return w.shell.deep_link_service(); },
    // dialog, fs, process, opener (link clicks: in the page script).
    [](ServiceWiring&) -> std::shared_ptr<shell::Service> {
      return std::make_shared<updater::UpdaterService>(updater::build_updater_config());
    },
};

}  // namespace

void register_services(ServiceWiring wiring, shell::ServiceRegistry& services) {
  for (Factory make : kServiceRows) {
    if (auto service = make(wiring)) services.add(std::move(service));
  }
}

void setup_app(shell::gtk::Shell&) {
  // The menu bar is installed here once it exists.
}

}  // namespace pennova
