#include "shell/gtk/shell.hpp"

#include <glib-unix.h>

#include <csignal>
#include <cstdio>

#include "shell/core/app_scheme.hpp"
#include "shell/core/test_switches.hpp"

namespace pennova::shell::gtk {

namespace {

// Runs `fn` on the main loop (at once when already there).
void on_main_thread(std::function<void()> fn) {
  auto* task = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Without a compositor GTK draws a solid frame inside client-side decorated
// windows; the page fills the whole window instead, so its size is the
// window's inner size.
const char* kWindowCss =
    "window.pennova-window.solid-csd { padding: 0; margin: 0; border-width: 0; box-shadow: none; }\n"
    "window.pennova-transparent, window.pennova-transparent > .background { background: transparent; }\n"
    ".pennova-controls { background: transparent; border-spacing: 2px; }\n"
    // The controls float over the page, which may be light or dark: a middle
    // grey stays readable on both.
    ".pennova-controls button { color: #808080; }\n"
    // As small as the page's room for them (the first tab begins 100 px in).
    ".pennova-controls > button { min-width: 0; min-height: 0; padding: 2px; margin: 0; }\n"
    ".pennova-controls > button > image { padding: 0; margin: 0; -gtk-icon-size: 14px; }\n"
    ".pennova-controls button:hover { background: alpha(#808080, 0.2); }\n";

// Test builds: where the window controls lie over the page, once they are
// laid out (page coordinates), said once on stderr.
void log_controls_box(GtkWidget* controls, WebKitWebView* view, const std::string& label) {
  struct Link {
    GtkWidget* view;
    std::string label;
  };
  gtk_widget_add_tick_callback(
      controls,
      [](GtkWidget* widget, GdkFrameClock*, gpointer data) -> gboolean {
        auto* link = static_cast<Link*>(data);
        graphene_rect_t box;
        if (gtk_widget_get_width(widget) <= 0 || !gtk_widget_compute_bounds(widget, link->view, &box))
          return G_SOURCE_CONTINUE;
        g_printerr("pennova-test: controls of %s at x=%d y=%d width=%d height=%d\n", link->label.c_str(),
                   static_cast<int>(box.origin.x), static_cast<int>(box.origin.y), static_cast<int>(box.size.width),
                   static_cast<int>(box.size.height));
        return G_SOURCE_REMOVE;
      },
      new Link{GTK_WIDGET(view), label}, [](gpointer data) { delete static_cast<Link*>(data); });
}

}  // namespace

Shell::Shell(AppContext& ctx, ServiceRegistry& services, const AppCommandTable& commands, UserFolders folders,
             ShellOptions options)
    : ctx_(ctx),
      services_(services),
      commands_(commands),
      folders_(std::move(folders)),
      options_(options),
      window_states_(folders_.app_data / ".window-state.json") {
  for (const auto& pattern : ctx_.config.asset_scope) {
    asset_scope_.allow_pattern(expand_path_variables(pattern, folders_));
  }
  events_ = std::make_shared<EventService>(
      bus_, [this](const EventDelivery& to, std::string_view event, const json& payload) {
        json message = json::object();
        message["event"] = event;
        message["handlers"] = to.handler_ids;
        message["payload"] = payload;
        deliver(to.webview_label, "event", "", message.dump(-1, ' ', false, json::error_handler_t::replace));
      });
  deep_link_ = std::make_shared<DeepLinkService>(
      ctx_.config.deep_link_schemes,
      [this](std::string_view event, const json& payload) { emit_all(std::string(event), payload); });
  services_.add(events_);
  port_ = std::make_unique<BridgePort>(
      *ctx_.permissions, services_, commands_, workers_,
      BridgePort::Links{[shell = lifeline()](const std::string& label, std::uint64_t id, json message) {
                          bool sent = false;
                          shell.with([&](Shell& s) { sent = s.send_to_channel(label, id, std::move(message)); });
                          return sent;
                        },
                        [shell = lifeline()](std::string_view event, const json& payload) {
                          shell.with([&](Shell& s) { s.emit_all(std::string(event), payload); });
                        }});
  schemes_ = std::make_unique<SchemeHandlers>(ctx_, asset_scope_, port_->replies());
  navigation_ = std::make_unique<NavigationGuard>(
      [this](const std::string& url, const std::string& from_label) { open_externally(url, from_label); });
  const auto& version = ctx_.package.version;
  automation_ = std::make_unique<Automation>(
      options_.automation,
      Automation::AppInfo{ctx_.config.product_name, static_cast<std::uint64_t>(version.major),
                          static_cast<std::uint64_t>(version.minor), static_cast<std::uint64_t>(version.patch)},
      Automation::Hooks{[this](const AutomationRoster::Context& context) -> WebKitWebView* {
                          Window* w = context.existing ? window(context.label) : nullptr;
                          if (!context.existing) {
                            WindowOptions o;
                            o.label = context.label;
                            o.visible = true;
                            w = create_window(o);
                          }
                          return w ? w->view : nullptr;
                        },
                        [this] {
                          save_all_window_states();
                          g_application_quit(G_APPLICATION(app_));
                        }});
}

Shell::~Shell() {
  for (guint source : signal_sources_) g_source_remove(source);
  // Every service's work ends while the shell still takes its messages;
  // afterwards nothing reaches it.
  services_.stop_all();
  workers_.stop();
  lifeline_.cut();
  if (app_) g_object_unref(app_);
}

int Shell::run(int argc, char** argv) {
  app_ = gtk_application_new(ctx_.config.identifier.c_str(), G_APPLICATION_HANDLES_OPEN);
  g_signal_connect(app_, "startup", G_CALLBACK(on_startup), this);
  g_signal_connect(app_, "activate", G_CALLBACK(on_activate), this);
  g_signal_connect(app_, "open", G_CALLBACK(on_open), this);
  g_signal_connect(app_, "shutdown", G_CALLBACK(on_shutdown), this);
  // The session manager hears of the application, and its ending takes the
  // same way out as the menu's Quit.
  g_object_set(app_, "register-session", TRUE, nullptr);
  g_signal_connect(app_, "query-end",
                   G_CALLBACK(+[](GtkApplication*, gpointer self) { static_cast<Shell*>(self)->request_quit(); }),
                   this);
  // What logout, shutdown, service managers and Ctrl+C in a terminal send.
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    signal_sources_.push_back(g_unix_signal_add(
        signal,
        [](gpointer self) -> gboolean {
          static_cast<Shell*>(self)->request_quit();
          return G_SOURCE_CONTINUE;
        },
        this));
  }
  return g_application_run(G_APPLICATION(app_), argc, argv);
}

void Shell::request_quit() {
  if (quit_handler_) return quit_handler_();
  if (app_) g_application_quit(G_APPLICATION(app_));
}

void Shell::on_startup(GApplication*, gpointer self_ptr) {
  auto* self = static_cast<Shell*>(self_ptr);
  self->window_states_.load();
  auto* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kWindowCss, -1);
  gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  if (self->start_hook_ && !self->start_hook_(*self)) {
    self->start_failed_ = true;
    return;
  }
  self->set_up_web_context();

  // The configured windows marked for creation, then the set-up hook.
  for (const auto& wc : self->ctx_.config.windows) {
    if (!wc.create) continue;
    WindowOptions o;
    o.label = wc.label;
    o.url = wc.url;
    o.title = wc.title;
    o.width = wc.width;
    o.height = wc.height;
    o.min_width = wc.min_width;
    o.min_height = wc.min_height;
    o.resizable = wc.resizable;
    o.decorations = wc.decorations;
    o.transparent = wc.transparent;
    o.fullscreen = wc.fullscreen;
    o.visible = wc.visible;
    o.controls_x = wc.controls_x;
    o.controls_y = wc.controls_y;
    if (!self->create_window(o)) {
      std::fprintf(stderr, "Failed to setup app: cannot create window %s\n", wc.label.c_str());
      std::exit(kStartFailureStatus);
    }
  }
  self->started_ = true;
  if (self->setup_hook_) {
    try {
      self->setup_hook_(*self);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Failed to setup app: %s\n", e.what());
      std::exit(kStartFailureStatus);
    }
  }
}

// A later launch of the program (the first one only starts it): with no
// visible window, window "main" comes back and takes the focus.
void Shell::on_activate(GApplication*, gpointer self_ptr) {
  auto* self = static_cast<Shell*>(self_ptr);
  if (self->start_failed_) return;
  if (!self->first_activation_done_) {
    self->first_activation_done_ = true;
    return;
  }
  for (Window* w : self->windows_.records()) {
    if (gtk_widget_get_visible(GTK_WIDGET(w->window))) return;
  }
  self->show("main", true);
}

void Shell::on_open(GApplication*, GFile** files, gint n, const gchar*, gpointer self_ptr) {
  auto* self = static_cast<Shell*>(self_ptr);
  if (self->start_failed_) return;
  self->first_activation_done_ = true;
  std::vector<std::string> uris;
  for (gint i = 0; i < n; ++i) {
    char* uri = g_file_get_uri(files[i]);
    if (uri) uris.emplace_back(uri);
    g_free(uri);
  }
  if (self->deep_link_->receive(uris).empty() && !uris.empty()) {
    g_message("ignoring an address of a scheme the application does not handle");
  }
}

void Shell::on_shutdown(GApplication*, gpointer self_ptr) {
  auto* self = static_cast<Shell*>(self_ptr);
  if (!self->start_failed_) self->save_all_window_states();
}

Shell::Window* Shell::window(std::string_view label) { return windows_.find(label); }

std::vector<std::string> Shell::window_labels() const { return windows_.labels(); }

Shell::Window* Shell::create_window(const WindowOptions& o) {
  if (!windows_.can_add(o.label)) return nullptr;
  auto w = std::make_unique<Window>();
  w->label = o.label;
  w->shell = this;
  w->states = &window_states_;
  w->navigation = navigation_.get();
  w->port = port_.get();
  // Under automation the driver may also switch to the focused windows.
  w->view = make_web_view(automation_->drives(o.label));
  w->content = webkit_web_view_get_user_content_manager(w->view);
  g_object_ref_sink(w->view);

  GtkWidget* win = gtk_application_window_new(app_);
  w->window = GTK_WINDOW(win);
  gtk_window_set_title(w->window, o.title.c_str());
  gtk_widget_add_css_class(win, "pennova-window");
  gtk_window_set_default_size(w->window, o.width, o.height);
  gtk_window_set_resizable(w->window, o.resizable);
  gtk_window_set_decorated(w->window, o.decorations);
  gtk_widget_set_size_request(GTK_WIDGET(w->view), o.min_width, o.min_height);
  gtk_widget_set_hexpand(GTK_WIDGET(w->view), TRUE);
  gtk_widget_set_vexpand(GTK_WIDGET(w->view), TRUE);
  if (o.transparent) {
    gtk_widget_add_css_class(win, "pennova-transparent");
    GdkRGBA clear = {0, 0, 0, 0};
    webkit_web_view_set_background_color(w->view, &clear);
  }
  if (o.overlay_title_bar) {
    // No title bar of its own: the page fills the window up to the top edge
    // and the window controls float over it, top left.
    GtkWidget* empty = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_visible(empty, FALSE);
    gtk_window_set_titlebar(w->window, empty);
    GtkWidget* overlay = gtk_overlay_new();
    gtk_overlay_set_child(GTK_OVERLAY(overlay), GTK_WIDGET(w->view));
    GtkWidget* controls = gtk_window_controls_new(GTK_PACK_START);
    gtk_window_controls_set_decoration_layout(GTK_WINDOW_CONTROLS(controls), "close,minimize,maximize:");
    gtk_widget_add_css_class(controls, "pennova-controls");
    gtk_widget_set_halign(controls, GTK_ALIGN_START);
    gtk_widget_set_valign(controls, GTK_ALIGN_START);
    gtk_widget_set_margin_start(controls, std::max(0, o.controls_x - 8));
    gtk_widget_set_margin_top(controls, std::max(0, o.controls_y - 18));
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), controls);
    gtk_window_set_child(w->window, overlay);
    if (test_switch("PENNOVA_TEST_LOG_WINDOWS")) log_controls_box(controls, w->view, o.label);
  } else {
    gtk_window_set_child(w->window, GTK_WIDGET(w->view));
  }
  // The window's parts: its saved state, where its page may go and the
  // bridge's messages from it.
  window_states_.adopt(*w, o);
  navigation_->guard(*w);
  port_->open(*w);
  // A window gone from the screen is gone from the registry.
  g_signal_connect(w->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* win = static_cast<Window*>(data);
                     win->shell->forget_window(win->label);
                   }),
                   w.get());
  // The page or the driver closing the view closes its window.
  g_signal_connect(w->view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     gtk_window_destroy(static_cast<Window*>(data)->window);
                   }),
                   w.get());

  // Test builds: PENNOVA_TEST_LOG_WINDOWS=1 says on stderr when each window
  // reaches the screen, so a test can tell whether that was before its page
  // asked to be shown.
  if (test_switch("PENNOVA_TEST_LOG_WINDOWS")) {
    g_signal_connect_data(
        w->window, "map", G_CALLBACK(+[](GtkWidget*, gpointer label) {
          g_printerr("pennova-test: mapped %s\n", static_cast<const char*>(label));
        }),
        g_strdup(o.label.c_str()), [](gpointer label, GClosure*) { g_free(label); }, GConnectFlags(0));
  }
  Window* raw = windows_.add(o.label, std::move(w));
  webkit_web_view_load_uri(raw->view, app_url(o.url).c_str());
  if (o.visible) show(o.label, true);
  return raw;
}

void Shell::show(std::string_view label, bool focus) {
  Window* w = window(label);
  if (!w) return;
  if (focus) {
    gtk_window_present(w->window);
    gtk_widget_grab_focus(GTK_WIDGET(w->view));
  } else {
    gtk_widget_set_visible(GTK_WIDGET(w->window), TRUE);
  }
}

void Shell::close(std::string_view label) {
  if (Window* w = window(label)) gtk_window_close(w->window);
}

void Shell::save_all_window_states() { window_states_.save_all(windows_.records()); }

void Shell::forget_window(const std::string& label) {
  std::unique_ptr<Window> w = windows_.remove(label);
  if (!w) return;
  bus_.forget_webview(label);
  window_states_.release(*w);
  // Nothing may reach this record once it is gone.
  g_signal_handlers_disconnect_by_data(w->content, w.get());
  g_signal_handlers_disconnect_by_data(w->view, w.get());
  g_signal_handlers_disconnect_by_data(w->window, w.get());
  if (GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(w->window))) {
    g_signal_handlers_disconnect_by_data(surface, w.get());
  }
  g_object_unref(w->view);
}

void Shell::emit_all(std::string event, json payload) {
  on_main_thread([shell = lifeline(), event = std::move(event), payload = std::move(payload)] {
    shell.with([&](Shell& self) { self.events_->emit(event, payload); });
  });
}

bool Shell::send_to_channel(const std::string& label, std::uint64_t channel_id, json message) {
  if (!windows_.is_live(label)) return false;
  std::string data = message.dump(-1, ' ', false, json::error_handler_t::replace);
  on_main_thread([shell = lifeline(), label, channel_id, data = std::move(data)] {
    shell.with([&](Shell& self) { self.deliver(label, "channel", std::to_string(channel_id), data); });
  });
  return true;
}

void Shell::deliver(const std::string& label, const char* kind, const std::string& target, const std::string& data) {
  Window* w = window(label);
  if (!w) return;
  port_->deliver(w->view, kind, target, data);
}

// Through the opener service and its scope check, like a page's own
// "plugin:opener|open_url" call from that window.
void Shell::open_externally(const std::string& url, const std::string& from_label) {
  port_->call_as_window(from_label, "plugin:opener|open_url", json::object({{"url", url}}), [url](Response r) {
    if (!r.ok) g_warning("cannot open %s: %s", url.c_str(), r.error.c_str());
  });
}

}  // namespace pennova::shell::gtk
