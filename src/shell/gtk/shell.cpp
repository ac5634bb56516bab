#include "shell/gtk/shell.hpp"

#include <sodium.h>

#include <climits>
#include <cstdio>

#include "shell/core/app_scheme.hpp"
#include "shell/gtk/x11_position.hpp"

namespace pennova::shell::gtk {

namespace {

std::string random_token() {
  unsigned char bytes[24];
  randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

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
    ".pennova-controls { background: transparent; }\n"
    // The controls float over the page, which may be light or dark: a middle
    // grey stays readable on both.
    ".pennova-controls button { color: #808080; }\n"
    ".pennova-controls button:hover { background: alpha(#808080, 0.2); }\n";

}  // namespace

Shell::Shell(AppContext& ctx, ServiceRegistry& services, const AppCommandTable& commands, UserFolders folders,
             ShellOptions options)
    : ctx_(ctx),
      services_(services),
      commands_(commands),
      folders_(std::move(folders)),
      options_(options),
      token_(random_token()),
      window_state_(folders_.app_data / ".window-state.json") {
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
  bridge_ = std::make_unique<Bridge>(*ctx_.permissions, services_, commands_, workers_);
}

Shell::~Shell() {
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
  return g_application_run(G_APPLICATION(app_), argc, argv);
}

void Shell::on_startup(GApplication*, gpointer self_ptr) {
  auto* self = static_cast<Shell*>(self_ptr);
  if (auto problem = self->window_state_.load()) g_warning("%s", problem->c_str());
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
  const bool automation_view =
      options_.automation && (o.label == "main" || o.label.rfind("focused-automation-", 0) == 0);
  w->view = make_web_view(automation_view);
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
  } else {
    gtk_window_set_child(w->window, GTK_WIDGET(w->view));
  }
  apply_saved_state(*w, o);
  attach_window_signals(*w);

  g_signal_connect(w->content, "script-message-with-reply-received::pennova", G_CALLBACK(on_script_message), w.get());
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), w.get());
  g_signal_connect(w->view, "user-message-received", G_CALLBACK(on_web_process_message), w.get());
  g_signal_connect(w->view, "create", G_CALLBACK(on_create_view), w.get());
  // A top-level page that is not the application's (about:, data: or blob:
  // addresses, which sub-frames may use) is replaced by the start page.
  g_signal_connect(w->view, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer) {
                     if (event != WEBKIT_LOAD_COMMITTED) return;
                     const char* uri = webkit_web_view_get_uri(view);
                     if (!uri || !is_app_url(uri)) webkit_web_view_load_uri(view, app_url("index.html").c_str());
                   }),
                   nullptr);
  // The page or the driver closing the view closes its window.
  g_signal_connect(w->view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     gtk_window_destroy(static_cast<Window*>(data)->window);
                   }),
                   w.get());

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

void Shell::apply_saved_state(Window& w, const WindowOptions& o) {
  const WindowRestore r = window_state_.restore_for(w.label);
  if (r.size) {
    gtk_window_set_default_size(w.window, std::max(r.size->first, o.min_width), std::max(r.size->second, o.min_height));
  }
  if (r.decorated) gtk_window_set_decorated(w.window, *r.decorated);
  if (r.maximized && *r.maximized) gtk_window_maximize(w.window);
  if (r.fullscreen && *r.fullscreen) gtk_window_fullscreen(w.window);
  if (!r.size && o.fullscreen) gtk_window_fullscreen(w.window);
  // A stored position is applied when the window is first shown, where the
  // display server lets a client place its windows (X11).
  if (auto position = r.position ? r.position : o.position) {
    auto* target = new std::pair<int, int>(*position);
    auto on_map = +[](GtkWidget* widget, gpointer data) {
      auto* p = static_cast<std::pair<int, int>*>(data);
      if (p->first != INT_MIN) x11_move_window(GTK_WINDOW(widget), p->first, p->second);
      p->first = INT_MIN;  // only the first time
    };
    g_signal_connect_data(
        w.window, "map", G_CALLBACK(on_map), target,
        [](gpointer data, GClosure*) { delete static_cast<std::pair<int, int>*>(data); }, G_CONNECT_DEFAULT);
  }
}

void Shell::record_window_state(Window& w) {
  WindowState s;
  const auto previous = window_state_.get(w.label);
  const bool maximized = gtk_window_is_maximized(w.window);
  const bool fullscreen = gtk_window_is_fullscreen(w.window);
  int width = 0, height = 0;
  if (!maximized && !fullscreen) {
    width = gtk_widget_get_width(GTK_WIDGET(w.window));
    height = gtk_widget_get_height(GTK_WIDGET(w.window));
  }
  if (width <= 0 || height <= 0) {
    // Keep the normal size while maximised, full screen or never shown.
    if (previous) {
      width = previous->width;
      height = previous->height;
    } else {
      gtk_window_get_default_size(w.window, &width, &height);
    }
  }
  if (width <= 0 || height <= 0) return;
  s.width = width;
  s.height = height;
  s.maximized = maximized;
  s.fullscreen = fullscreen;
  s.decorated = gtk_window_get_decorated(w.window);
  s.visible = gtk_widget_get_visible(GTK_WIDGET(w.window));
  std::optional<std::pair<int, int>> position;
  if (s.visible && !maximized && !fullscreen) position = x11_window_position(w.window);
  if (!position && previous && previous->x && previous->y) position = std::pair{*previous->x, *previous->y};
  if (position) {
    s.x = position->first;
    s.y = position->second;
  }
  window_state_.set(w.label, s);
}

void Shell::schedule_state_save(Window& w) {
  if (w.save_timer) return;
  w.save_timer = g_timeout_add(
      400,
      [](gpointer data) -> gboolean {
        auto* win = static_cast<Window*>(data);
        win->save_timer = 0;
        win->shell->record_window_state(*win);
        win->shell->window_state_.save();
        return G_SOURCE_REMOVE;
      },
      &w);
}

void Shell::save_all_window_states() {
  for (Window* w : windows_.records()) {
    if (w->save_timer) {
      g_source_remove(w->save_timer);
      w->save_timer = 0;
    }
    record_window_state(*w);
  }
  window_state_.save();
}

void Shell::attach_window_signals(Window& w) {
  auto changed = +[](GObject*, GParamSpec*, gpointer data) {
    auto* win = static_cast<Window*>(data);
    win->shell->schedule_state_save(*win);
  };
  for (const char* property : {"notify::default-width", "notify::default-height", "notify::maximized",
                               "notify::fullscreened", "notify::decorated"}) {
    g_signal_connect(w.window, property, G_CALLBACK(changed), &w);
  }
  // Size changes of the shown window (resizing by the user or the system).
  g_signal_connect(w.window, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                     GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(widget));
                     g_signal_connect(surface, "notify::width", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer d) {
                                        auto* win = static_cast<Window*>(d);
                                        win->shell->schedule_state_save(*win);
                                      }),
                                      data);
                   }),
                   &w);
  g_signal_connect(w.window, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer data) -> gboolean {
                     auto* win = static_cast<Window*>(data);
                     win->shell->record_window_state(*win);
                     win->shell->window_state_.save();
                     return FALSE;
                   }),
                   &w);
  g_signal_connect(w.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* win = static_cast<Window*>(data);
                     win->shell->forget_window(win->label);
                   }),
                   &w);
}

void Shell::forget_window(const std::string& label) {
  std::unique_ptr<Window> w = windows_.remove(label);
  if (!w) return;
  bus_.forget_webview(label);
  if (w->save_timer) g_source_remove(w->save_timer);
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
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&args, "{sv}", "t", g_variant_new_string(token_.c_str()));
  g_variant_builder_add(&args, "{sv}", "k", g_variant_new_string(kind));
  g_variant_builder_add(&args, "{sv}", "i", g_variant_new_string(target.c_str()));
  g_variant_builder_add(&args, "{sv}", "d", g_variant_new_string(data.c_str()));
  webkit_web_view_call_async_javascript_function(
      w->view, "return window.__PENNOVA_IPC__ ? window.__PENNOVA_IPC__(t, k, i, d) : false;", -1,
      g_variant_builder_end(&args), nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace pennova::shell::gtk
