// The GTK/WebKitGTK shell: owns the application object and wires its parts
// together: the windows by label (window_registry), their web views
// (web_view.cpp), the application's URI schemes (scheme_handlers), the
// bridge's message port (bridge_port), event delivery, the navigation rules
// (navigation_guard), the window-state file (window_state_keeper) and
// WebDriver automation (automation).
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app_context.hpp"
#include "shell/core/deep_link.hpp"
#include "shell/core/event_bus.hpp"
#include "shell/core/lifeline.hpp"
#include "shell/core/path_scope.hpp"
#include "shell/core/window_registry.hpp"
#include "shell/gtk/automation.hpp"
#include "shell/gtk/bridge_port.hpp"
#include "shell/gtk/navigation_guard.hpp"
#include "shell/gtk/scheme_handlers.hpp"
#include "shell/gtk/shell_window.hpp"
#include "shell/gtk/web_process_module.hpp"
#include "shell/gtk/window_state_keeper.hpp"

namespace pennova::shell::gtk {

struct ShellOptions {
  bool automation = false;  // let WebKitWebDriver drive window "main"
};

class Shell {
 public:
  using Window = ShellWindow;

  // Registers the shell's own "event" service in `services`.
  Shell(AppContext& ctx, ServiceRegistry& services, const AppCommandTable& commands, UserFolders folders,
        ShellOptions options);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Runs the application until its event loop ends; answers the exit status.
  int run(int argc, char** argv);

  // Called once when the event loop is ready, after window "main" exists.
  void set_setup_hook(std::function<void(Shell&)> hook) { setup_hook_ = std::move(hook); }
  // Called in the primary instance only, once GTK is ready and before any
  // window exists (a later launch hands its arguments over without it).
  // Answers false when the start cannot go on: no window is made, and the
  // program ends once the hook's own windows (a failure dialog) are closed.
  void set_start_hook(std::function<bool(Shell&)> hook) { start_hook_ = std::move(hook); }

  // Every way of quitting (the menu and its shortcut, SIGTERM, SIGINT, the
  // session ending) comes here; the handler set by the application tells the
  // pages and waits for their saves. Without one the event loop ends at once.
  void set_quit_handler(std::function<void()> handler) { quit_handler_ = std::move(handler); }
  void request_quit();

  // Windows, by label. A label names one window and its one web view.
  Window* window(std::string_view label);
  std::vector<std::string> window_labels() const;
  // Creates a window and its web view; nothing when the label is taken.
  Window* create_window(const WindowOptions& options);
  void show(std::string_view label, bool focus = true);
  void close(std::string_view label);

  GtkApplication* application() const { return app_; }
  const UserFolders& folders() const { return folders_; }
  AppContext& context() { return ctx_; }
  // Paths the pages may load through the asset scheme; the dialog service
  // adds the user's picks.
  PathScope& asset_scope() { return asset_scope_; }
  EventBus& event_bus() { return bus_; }
  std::shared_ptr<EventService> event_service() { return events_; }
  std::shared_ptr<DeepLinkService> deep_link_service() { return deep_link_; }

  // Emits a native event to every window (any thread).
  void emit_all(std::string event, json payload);
  // Sends one message to a channel of the page in window `label` (any
  // thread); false when that window is gone.
  bool send_to_channel(const std::string& label, std::uint64_t channel_id, json message);

  const std::string& bridge_token() const { return port_->token(); }

  // Reaches this shell from other threads only while it lives.
  Lifeline<Shell>::Handle lifeline() const { return lifeline_.handle(); }

 private:
  static void on_startup(GApplication* app, gpointer self);
  static void on_activate(GApplication* app, gpointer self);
  static void on_open(GApplication* app, GFile** files, gint n, const gchar* hint, gpointer self);
  static void on_shutdown(GApplication* app, gpointer self);

  void set_up_web_context();
  WebKitWebView* make_web_view(bool automation_view);
  void save_all_window_states();
  void forget_window(const std::string& label);
  void deliver(const std::string& label, const char* kind, const std::string& target, const std::string& data);
  void open_externally(const std::string& url, const std::string& from_label);

  AppContext& ctx_;
  ServiceRegistry& services_;
  const AppCommandTable& commands_;
  UserFolders folders_;
  ShellOptions options_;

  GtkApplication* app_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  WebKitNetworkSession* network_session_ = nullptr;
  std::unique_ptr<WebProcessModuleFolder> web_process_module_;
  bool started_ = false;
  bool first_activation_done_ = false;

  WindowRegistry<Window> windows_;
  WindowStateKeeper window_states_;
  PathScope asset_scope_;
  EventBus bus_;
  std::shared_ptr<EventService> events_;
  std::shared_ptr<DeepLinkService> deep_link_;
  WorkerPool workers_;
  std::unique_ptr<BridgePort> port_;
  std::unique_ptr<Automation> automation_;
  std::unique_ptr<NavigationGuard> navigation_;
  std::unique_ptr<SchemeHandlers> schemes_;
  std::function<void(Shell&)> setup_hook_;
  std::function<bool(Shell&)> start_hook_;
  std::function<void()> quit_handler_;
  std::vector<guint> signal_sources_;
  bool start_failed_ = false;
  Lifeline<Shell> lifeline_{this};
};

}  // namespace pennova::shell::gtk
