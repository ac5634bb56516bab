// The contract between the command bridge and the services it calls.
//
// Nothing here knows about GTK: the bridge (src/shell/gtk) turns a page's call
// into a `ServiceCall`, the permission table admits it, and the named service
// answers through the `Responder`. Services written against this header can be
// tested without a display.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace pennova::shell {

// Objects keep their keys in insertion order, so answers keep the order in
// which a command builds them.
using json = nlohmann::ordered_json;

// Who is calling: the window and web view labels and the page origin.
struct CallOrigin {
  std::string window_label;
  std::string webview_label;
  bool local = true;  // served from the application's own scheme
  std::string url;    // the calling page's address
};

// One admitting grant of the permission table, as a service sees it.
struct CommandGrant {
  std::optional<std::uint64_t> scope_id;
};

// A scope set: allow and deny entries, each a JSON value whose form the
// reading service decides (a path text, {"path": ...}, {"url": ...}).
struct ScopeSet {
  std::vector<json> allow;
  std::vector<json> deny;
};

// Read-only view of the permission table's scopes, for the services.
class ScopeLookup {
 public:
  virtual ~ScopeLookup() = default;
  virtual const ScopeSet* scope_by_id(std::uint64_t id) const = 0;
  virtual const ScopeSet* scope_of_service(std::string_view service) const = 0;
};

// The answer to one call: a JSON value, or an error text. `bytes` carries a
// binary result (fs read_file) that the bridge hands to the page as raw bytes
// instead of JSON. `json_text` is a value already written as JSON text, for
// large results built on a worker thread (the bridge passes it on unparsed).
struct Response {
  bool ok = true;
  json value;                            // when ok and no bytes or json_text
  std::string error;                     // when !ok
  std::optional<std::string> bytes;      // binary result
  std::optional<std::string> json_text;  // the value as JSON text

  static Response success(json v = nullptr) {
    Response r;
    r.value = std::move(v);
    return r;
  }
  static Response binary(std::string b) {
    Response r;
    r.bytes = std::move(b);
    return r;
  }
  static Response json_written(std::string text) {
    Response r;
    r.json_text = std::move(text);
    return r;
  }
  static Response failure(std::string message) {
    Response r;
    r.ok = false;
    r.error = std::move(message);
    return r;
  }
};

// Called exactly once per call, from any thread; the bridge brings the
// answer back to the page on the main thread.
using Responder = std::function<void(Response)>;

struct ServiceCall {
  std::string command;              // the part after "plugin:<service>|"
  json args = json::object();       // camelCase keys
  std::optional<std::string> body;  // raw bytes sent with the call (fs writes)
  CallOrigin origin;
  std::vector<CommandGrant> grants;  // the grants that admitted the call
  // Sends one message to a channel that the page passed as an argument
  // ({"__channel__": id}); messages arrive in the order sent. Returns false
  // when the page is gone. May be called from any thread. Set by the bridge.
  std::function<bool(std::uint64_t channel_id, json message)> send_to_channel;
};

// A shell service reached as "plugin:<name>|<command>".
class Service {
 public:
  virtual ~Service() = default;
  virtual std::string_view name() const = 0;
  virtual bool has_command(std::string_view command) const = 0;
  // Runs on the main thread; long work moves to a worker and answers later.
  virtual void call(ServiceCall call, Responder respond) = 0;
  // Ends the service's background work before the host goes: cancels what
  // can be cancelled, answers what is pending and joins its threads. No
  // responder or channel of the service is used once this returns.
  virtual void stop() {}
};

// The user folders that the scopes' path variables stand for.
struct UserFolders {
  std::filesystem::path app_data;   // $APPDATA: $XDG_DATA_HOME/co.kavri.pennova
  std::filesystem::path home;       // $HOME
  std::filesystem::path desktop;    // $DESKTOP
  std::filesystem::path documents;  // $DOCUMENT
  std::filesystem::path downloads;  // $DOWNLOAD
};

}  // namespace pennova::shell
