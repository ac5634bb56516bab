#include "lib/service_wiring.hpp"

#include "lib/main_loop_probe.hpp"
#include "lib/shell_services.hpp"
#include "menu_bar/menu_bar.hpp"
#include "share_picker/share_picker.gtk.hpp"
#include "updater/updater_service.hpp"

namespace pennova {

namespace {

using Factory = std::shared_ptr<shell::Service> (*)(ServiceWiring&);

// The services in the order they start. The window-state service is native
// (the shell restores and saves every window itself); the shell registers
// its own "event" service. A service added later takes its row here.
const Factory kServiceRows[] = {
    // The shell's core modules: windows, web views, paths.
    make_window_service,
    make_webview_service,
    make_path_service,
    // window-state: native, in the shell.
    make_sql_service,  // opens notes.db and applies its migrations
    [](ServiceWiring& w) -> std::shared_ptr<shell::Service> { return w.shell.deep_link_service(); },
    make_dialog_service,
    make_fs_service,
    make_process_service,
    make_opener_service,  // link clicks: in the page script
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

void setup_app(shell::gtk::Shell& shell) {
  shell_services_ready(shell);
  if (MainLoopProbe::enabled_by_environment()) {
    MainLoopProbe::instance().start();
    g_timeout_add(
        static_cast<guint>(MainLoopProbe::kTick.count()),
        [](gpointer) -> gboolean {
          MainLoopProbe::instance().tick(std::chrono::steady_clock::now());
          return G_SOURCE_CONTINUE;
        },
        nullptr);
  }
  menu_bar::install_menu_bar(shell);
  share_picker::install_share_picker(shell);
}

}  // namespace pennova
