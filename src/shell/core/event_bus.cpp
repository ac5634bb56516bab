/*
 * Keeps a table of event name, webview label and listener ids behind one mutex, and routes emitted
 * events to the webviews registered in it. EventService reads a page's command, checks the event
 * name and either changes the table or asks targets() for the deliveries and passes them to
 * deliver_. A webview's listeners stay until unlisten or forget_webview removes them.
 */
#include "shell/core/event_bus.hpp"

#include <cctype>

#include "shell/core/typed_args.hpp"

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
  // Emptied levels are removed, so targets() makes no delivery with an empty id list for this
  // webview and the table does not keep names nobody listens to.
  if (w->second.empty()) e->second.erase(w);
  if (e->second.empty()) listeners_.erase(e);
}

void EventBus::forget_webview(const std::string& webview_label) {
  std::lock_guard lock(mutex_);
  for (auto it = listeners_.begin(); it != listeners_.end();) {
    it->second.erase(webview_label);
    // erase() returns the following iterator, since the erased one can no longer be advanced.
    it = it->second.empty() ? listeners_.erase(it) : std::next(it);
  }
}

// Answers copies taken under the lock, one delivery per webview with all its ids; a null
// only_label means no filter. The callers deliver after the lock is released, so a delivery that
// calls listen or unlisten neither deadlocks nor disturbs the loop.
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
  const std::string& command = call.command;
  // The event, its payload (null when absent), the listener's id for
  // `listen` and `unlisten`, and the window `emit_to` names.
  struct EventCall {
    std::string event;
    json payload;
    std::uint64_t id = 0;
    std::string target;
  };
  auto read = read_fields(command, [&] {
    EventCall e;
    ArgFields f(call.args);
    f.required("event", e.event);
    f.optional("payload", e.payload);
    if (command == "listen") f.required("handler", e.id);
    if (command == "unlisten") f.required("eventId", e.id);
    if (command == "emit_to") {
      json target;
      f.required("target", target);
      // Both "main" and {"label": "main"} name the target "main".
      if (target.is_object() && target.contains("label")) target = target["label"];
      if (!target.is_string()) ArgFields::fail("target", "expected a label");
      e.target = target.get<std::string>();
    }
    return e;
  });
  if (!read) return respond(Response::failure(read.error()));
  const EventCall& e = *read;
  if (!is_valid_event_name(e.event)) {
    return respond(Response::failure(
        "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`; got \"" + e.event + "\""));
  }
  if (command == "listen") {
    // The label comes from the call's origin, not from the arguments, so listen and unlisten act
    // on the calling webview's own entries. The id answered here is the one unlisten takes as
    // eventId.
    bus_.listen(call.origin.webview_label, e.event, e.id);
    return respond(Response::success(e.id));
  }
  if (command == "unlisten") bus_.unlisten(call.origin.webview_label, e.event, e.id);
  else if (command == "emit") emit(e.event, e.payload);
  else emit_to(e.target, e.event, e.payload);
  respond(Response::success());
}

}  // namespace pennova::shell
