/*
 * Answers pages' requests to control, query and create windows, turning JSON arguments into calls
 * on `windows_` and their results into responses. A window command passes `has_command`'s list,
 * then `call`, which serves the desktop-wide questions first, settles which window is meant and
 * only then picks the action. Creation reads a whole request record through `from_json`, narrows
 * it by label and route, and refuses a label in use before a window is made. Bad arguments come
 * back as failure responses, since the typed readers catch what `ArgFields` throws.
 */
#include "shell/core/window_service.hpp"

#include <algorithm>

#include "shell/core/path_scope.hpp"
#include "shell/core/typed_args.hpp"

namespace pennova::shell {

namespace {

// Only `has_command` reads this list; `call` matches the names again in its own branches. A new
// command needs both: listed without a branch, it ends in the "not found" failure there.
constexpr std::string_view kWindowCommands[] = {"show",
                                                "hide",
                                                "close",
                                                "destroy",
                                                "set_focus",
                                                "set_always_on_top",
                                                "set_visible_on_all_workspaces",
                                                "outer_position",
                                                "current_monitor",
                                                "primary_monitor",
                                                "available_monitors",
                                                "get_all_windows",
                                                "start_dragging",
                                                "internal_toggle_maximize",
                                                "is_visible",
                                                "is_focused",
                                                "is_maximized",
                                                "is_always_on_top",
                                                "scale_factor"};

Response answer(const Result<void>& result) { return result ? Response::success() : Response::failure(result.error()); }

// The emptiness test is needed because `all_of` is true for an empty range. The ranges are plain
// ASCII, so "focused-a/1" passes, while a space, a dot or any byte of a non-ASCII letter fails.
bool valid_label(std::string_view label) {
  return !label.empty() && std::all_of(label.begin(), label.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
  });
}

// The window a command acts on, when not the caller's.
struct WindowTarget {
  // Empty when the argument is absent or null, which `call` reads as the caller's own window.
  std::optional<std::string> label;
};
void from_json(const json& j, WindowTarget& t) { ArgFields(j).optional("label", t.label); }

struct Point {
  double x = 0, y = 0;
};
void from_json(const json& j, Point& p) {
  ArgFields f(j);
  f.required("x", p.x);
  f.required("y", p.y);
}

}  // namespace

// Optional fields that are absent or null keep the defaults `NewWindowRequest` starts with; only
// `label` must be given. The first bad field throws and ends the read, so a half-filled record
// never reaches the caller of `read_args`.
void from_json(const json& j, NewWindowRequest& r) {
  ArgFields f(j);
  f.required("label", r.label);
  f.optional("url", r.url);
  f.optional("title", r.title);
  // Reads a size as a double so that fractions are accepted, then drops the fraction: 640.7
  // becomes 640. The range test comes before the cast, because converting a double that does not
  // fit an int is undefined; 0 and 100000 both pass, -1 fails under its own key.
  auto size = [&f](const char* key, int& out) {
    std::optional<double> v;
    f.optional(key, v);
    if (v && (*v < 0 || *v > 100000)) ArgFields::fail(key, "out of range");
    if (v) out = static_cast<int>(*v);
  };
  size("width", r.width);
  size("height", r.height);
  size("minWidth", r.min_width);
  size("minHeight", r.min_height);
  f.optional("resizable", r.resizable);
  f.optional("fullscreen", r.fullscreen);
  f.optional("transparent", r.transparent);
  f.optional("shadow", r.shadow);
  f.optional("dragDropEnabled", r.drag_drop);
  f.optional("visible", r.visible);
  std::string style = "visible";
  f.optional("titleBarStyle", style);
  // Both styles give the overlay bar; any other text, like a missing field, turns it off without
  // an error.
  r.overlay_title_bar = style == "overlay" || style == "transparent";
  std::optional<Point> lights;
  // With a reason given, a fault inside the point is told for the whole field: {"x": 1} fails at
  // `trafficLightPosition`, not at `trafficLightPosition.y`.
  f.optional("trafficLightPosition", lights, "expected {x, y}");
  if (lights) {
    r.controls_x = static_cast<int>(lights->x);
    r.controls_y = static_cast<int>(lights->y);
  }
  // A position only with both coordinates.
  std::optional<double> x, y;
  f.optional("x", x);
  f.optional("y", y);
  if (x && y) r.position = std::make_pair(static_cast<int>(*x), static_cast<int>(*y));
}

json monitor_json(const MonitorInfo& m) {
  json out = json::object();
  // A monitor without a name is told as null rather than as an empty text.
  out["name"] = m.name.empty() ? json(nullptr) : json(m.name);
  out["scaleFactor"] = m.scale_factor;
  out["position"] = {{"x", m.x}, {"y", m.y}};
  out["size"] = {{"width", m.width}, {"height", m.height}};
  out["workArea"] = {{"position", {{"x", m.work_x}, {"y", m.work_y}}},
                     {"size", {{"width", m.work_width}, {"height", m.work_height}}}};
  return out;
}

bool is_app_route(std::string_view url) {
  if (url.empty() || url.front() != '/') return false;
  // URL parsers take a second slash, or a backslash in its place, as the start of a host name, so
  // such a text would leave the application's pages.
  if (url.size() > 1 && (url[1] == '/' || url[1] == '\\')) return false;  // "//host/..."
  for (char c : url)
    if (c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  return true;
}

bool WindowService::has_command(std::string_view command) const {
  return std::find(std::begin(kWindowCommands), std::end(kWindowCommands), command) != std::end(kWindowCommands);
}

void WindowService::call(ServiceCall call, Responder respond) {
  const std::string& command = call.command;
  // The desktop-wide commands are answered before a target is read, so a `label` argument has no
  // effect on them.
  if (command == "get_all_windows") return respond(Response::success(windows_.labels()));
  if (command == "primary_monitor") {
    auto m = windows_.primary_monitor();
    return respond(Response::success(m ? monitor_json(*m) : json(nullptr)));
  }
  if (command == "available_monitors") {
    json list = json::array();
    for (const auto& m : windows_.monitors()) list.push_back(monitor_json(m));
    return respond(Response::success(std::move(list)));
  }

  // The other commands act on one window: the named one, else the caller's.
  auto target = read_args<WindowTarget>(command, call.args);
  if (!target) return respond(Response::failure(target.error()));
  // An explicit label wins, even an empty one; it then has to pass the `exists` test like any
  // other.
  const std::string label = target->label.value_or(call.origin.window_label);
  // Every branch below relies on this test for an existing window. It also means that an unknown
  // command aimed at a missing window reports the window, not the command.
  if (!windows_.exists(label)) return respond(Response::failure("window not found: " + label));

  if (command == "show") return respond(answer(windows_.show(label)));
  if (command == "hide") return respond(answer(windows_.hide(label)));
  if (command == "close") return respond(answer(windows_.close(label)));
  if (command == "destroy") return respond(answer(windows_.destroy(label)));
  if (command == "set_focus") return respond(answer(windows_.focus(label)));
  if (command == "start_dragging") return respond(answer(windows_.start_dragging(label)));
  if (command == "internal_toggle_maximize") return respond(answer(windows_.toggle_maximize(label)));
  if (command == "set_always_on_top" || command == "set_visible_on_all_workspaces") {
    // `value` is required: without it the command fails and the window's setting is left alone.
    auto on = read_arg<bool>(command, call.args, "value");
    if (!on) return respond(Response::failure(on.error()));
    return respond(answer(command == "set_always_on_top" ? windows_.set_always_on_top(label, *on)
                                                         : windows_.set_visible_on_all_workspaces(label, *on)));
  }
  if (command == "outer_position") {
    auto position = windows_.outer_position(label);
    if (!position) return respond(Response::failure(position.error()));
    return respond(Response::success({{"x", position->first}, {"y", position->second}}));
  }
  if (command == "is_visible") return respond(Response::success(windows_.state(label, WindowControl::State::Visible)));
  if (command == "is_focused") return respond(Response::success(windows_.state(label, WindowControl::State::Focused)));
  if (command == "is_maximized")
    return respond(Response::success(windows_.state(label, WindowControl::State::Maximized)));
  if (command == "is_always_on_top") {
    // Null where the desktop keeps no window above others on request (Wayland).
    if (!windows_.state(label, WindowControl::State::AlwaysOnTopSupported)) return respond(Response::success(nullptr));
    return respond(Response::success(windows_.state(label, WindowControl::State::AlwaysOnTop)));
  }
  if (command == "scale_factor") return respond(Response::success(windows_.scale_factor(label)));
  if (command == "current_monitor") {
    auto m = windows_.current_monitor(label);
    return respond(Response::success(m ? monitor_json(*m) : json(nullptr)));
  }
  respond(Response::failure("Command " + command + " not found"));
}

// Turns the arguments into a request that may be created, or the text of the first rule broken.
// Nothing is created here, so a refusal leaves the windows as they were.
Result<NewWindowRequest> WebviewService::read_new_window(const json& args) {
  // The fields may sit under "options" or directly in the arguments. If "options" is not a record,
  // it reads as an empty one and the missing `label` fails the read.
  const json& given = args.is_object() && args.contains("options") ? args["options"] : args;
  auto read = read_args<NewWindowRequest>("create_webview_window", given);
  if (!read) return read;
  const NewWindowRequest& r = *read;
  // Only focused note windows are made on a page's request, and they show
  // the application's own pages.
  if (!label_glob_match("focused-*", r.label) || !valid_label(r.label))
    return fail("only focused windows can be created, not " + r.label);
  if (!is_app_route(r.url)) return fail("a focused window shows a page of the application, not " + r.url);
  return read;
}

// Every call is taken as a request for a new window, whatever its command name.
void WebviewService::call(ServiceCall call, Responder respond) {
  auto request = read_new_window(call.args);
  if (!request) return respond(Response::failure(request.error()));
  if (windows_.exists(request->label))
    return respond(Response::failure("a window with label " + request->label + " already exists"));
  respond(answer(windows_.create(*request)));
}

}  // namespace pennova::shell
