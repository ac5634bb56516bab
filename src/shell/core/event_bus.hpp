// Who listens to which event: the bookkeeping behind "plugin:event|…" and
// the native events that reach every window. Each web view, named by its
// label, keeps its own handlers; the bus only records which handler ids of
// which web view listen to an event name, and tells the platform layer where
// to deliver.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/service.hpp"

namespace pennova::shell {

// Event names: letters, digits, '-', '/', ':' and '_'; not empty.
bool is_valid_event_name(std::string_view name);

struct EventDelivery {
  std::string webview_label;
  std::vector<std::uint64_t> handler_ids;
};

class EventBus {
 public:
  void listen(const std::string& webview_label, const std::string& event, std::uint64_t handler_id);
  void unlisten(const std::string& webview_label, const std::string& event, std::uint64_t handler_id);
  void forget_webview(const std::string& webview_label);
  // Where an event goes; every listening web view, or only those whose label
  // is `only_label` when it is given.
  std::vector<EventDelivery> targets(std::string_view event, const std::string* only_label = nullptr) const;

 private:
  mutable std::mutex mutex_;
  // event -> web view label -> handler ids
  std::map<std::string, std::map<std::string, std::set<std::uint64_t>>, std::less<>> listeners_;
};

// Hands one event to the handlers of one web view (platform layer).
using EventDeliverer = std::function<void(const EventDelivery& to, std::string_view event, const json& payload)>;

// "plugin:event|emit", "emit_to", "listen", "unlisten".
class EventService final : public Service {
 public:
  EventService(EventBus& bus, EventDeliverer deliver) : bus_(bus), deliver_(std::move(deliver)) {}
  std::string_view name() const override { return "event"; }
  bool has_command(std::string_view command) const override;
  void call(ServiceCall call, Responder respond) override;
  // Native events: to every listening web view.
  void emit(std::string_view event, const json& payload);
  // Native events: to the listeners of the one web view `label`.
  void emit_to(const std::string& label, std::string_view event, const json& payload);

 private:
  EventBus& bus_;
  EventDeliverer deliver_;
};

}  // namespace pennova::shell
