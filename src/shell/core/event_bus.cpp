#include "shell/core/event_bus.hpp"

#include <cctype>

#include "shell/core/command_args.hpp"

namespace pennova::shell {

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (!(std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  }
  return true;
}

void EventBus::listen(const std::string& webview_label, const std::string& event, std::uint64_t handler_id) {
  std::lock_guard lock(mutex_);
  listeners_[event][webview_label].insert(handler_id);
}

void EventBus::unlisten(const std::string& webview_label, const std::string& event, std::uint64_t handler_id) {
  std::lock_guard lock(mutex_);
  const auto e = listeners_.find(event);
  if (e == listeners_.end()) return;
  const auto w = e->second.find(webview_label);
  if (w == e->second.end()) return;
  w->second.erase(handler_id);
  if (w->second.empty()) e->second.erase(w);
  if (e->second.empty()) listeners_.erase(e);
}

void EventBus::forget_webview(const std::string& webview_label) {
  std::lock_guard lock(mutex_);
  for (auto it = listeners_.begin(); it != listeners_.end();) {
    it->second.erase(webview_label);
    it = it->second.empty() ? listeners_.erase(it) : std::next(it);
  }
}

std::vector<EventDelivery> EventBus::targets(std::string_view event, const std::string* only_label) const {
  std::lock_guard lock(mutex_);
  std::vector<EventDelivery> out;
  const auto e = listeners_.find(event);
  if (e == listeners_.end()) return out;
  for (const auto& [label, ids] : e->second) {
    if (only_label && label != *only_label) continue;
    out.push_back({label, std::vector<std::uint64_t>(ids.begin(), ids.end())});
  }
  return out;
}

bool EventService::has_command(std::string_view command) const {
  return command == "emit" || command == "emit_to" || command == "listen" || command == "unlisten";
}

void EventService::emit(std::string_view event, const json& payload) {
  for (const auto& to : bus_.targets(event)) deliver_(to, event, payload);
}

void EventService::emit_to(const std::string& label, std::string_view event, const json& payload) {
  for (const auto& to : bus_.targets(event, &label)) deliver_(to, event, payload);
}

void EventService::call(ServiceCall call, Responder respond) {
  const std::string command = "plugin:event|" + call.command;
  try {
    const std::string event = read_text(call.args, command, "event");
    if (!is_valid_event_name(event)) {
      respond(Response::failure("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`; got \"" +
                                event + "\""));
      return;
    }
    const json payload = call.args.contains("payload") ? call.args["payload"] : json(nullptr);
    if (call.command == "listen") {
      const auto id = read_argument(call.args, command, "handler", ArgKind::Integer).get<std::uint64_t>();
      bus_.listen(call.origin.webview_label, event, id);
      respond(Response::success(id));
    } else if (call.command == "unlisten") {
      const auto id = read_argument(call.args, command, "eventId", ArgKind::Integer).get<std::uint64_t>();
      bus_.unlisten(call.origin.webview_label, event, id);
      respond(Response::success());
    } else if (call.command == "emit") {
      emit(event, payload);
      respond(Response::success());
    } else {  // emit_to
      const json target = read_argument(call.args, command, "target", ArgKind::Any);
      std::string label;
      if (target.is_string()) label = target.get<std::string>();
      else if (target.is_object() && target.contains("label") && target["label"].is_string())
        label = target["label"].get<std::string>();
      else throw ArgumentError(invalid_argument_text(command, "target", "expected a label"));
      emit_to(label, event, payload);
      respond(Response::success());
    }
  } catch (const ArgumentError& e) {
    respond(Response::failure(e.what()));
  }
}

}  // namespace pennova::shell
