// The vault's unlocked state on this device: one flag per organisation, held
// for the life of the process and never stored (every start begins locked).
// It is a privacy lock over this device's windows, not encryption: the web
// interface checks the vault password itself (against the wrapped key) and
// reports the result here; the device owner can unlock instead through the
// system's authentication (see DeviceAuthenticator).
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pennova::vault_runtime {

using json = nlohmann::ordered_json;

inline constexpr std::string_view kStatusEvent = "vault-status-changed";
inline constexpr std::string_view kUnavailableText = "Device authentication is unavailable on this device.";
inline constexpr std::string_view kFailedText = "Device authentication failed.";
inline constexpr std::string_view kTimedOutText = "Device authentication timed out.";
inline constexpr std::string_view kReasonText = "Unlock locked notes for this app session.";
inline constexpr std::chrono::seconds kDeviceAuthTimeout{120};

class VaultState {
 public:
  bool unlocked(const std::string& org) const;
  void set(const std::string& org, bool unlocked);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, bool, std::less<>> unlocked_;  // organisation -> unlocked
};

// The process's one state, shared by every window.
VaultState& process_vault_state();

// {"orgId": org, "unlocked": flag}: the answer of the status commands and the
// payload of the event.
json vault_status(const std::string& org, bool unlocked);

// Sends an event to every window; may throw when delivery fails.
using Emitter = std::function<void(std::string_view event, const json& payload)>;

json get_vault_status(VaultState& state, const std::string& org);
// Both change the flag, then tell every window. A change that took effect is
// answered as done even when telling the windows failed (that is logged;
// windows ask again when they gain focus).
json lock_vault(VaultState& state, const std::string& org, const Emitter& emit);
json mark_vault_unlocked(VaultState& state, const std::string& org, const Emitter& emit);

// The outcome of one device-owner authentication.
struct AuthOutcome {
  enum class Kind { Authorized, Dismissed, Denied, Unavailable } kind;
  std::string message;  // Denied: the system's text, may be empty
};

// Asks the system to authenticate the device's owner. `start` returns at once
// and calls `reply` once, later, from any thread; `cancel` asks the system to
// withdraw its prompt (a reply may still come, and is ignored).
class DeviceAuthenticator {
 public:
  virtual ~DeviceAuthenticator() = default;
  virtual void start(std::function<void(AuthOutcome)> reply) = 0;
  virtual void cancel() = 0;
  // Whether an authentication could be asked for here at all (without asking
  // it): the system's action is installed and someone can answer its prompt.
  virtual bool available() = 0;
};

// {"available": true|false}: whether device unlock is offered. No
// authenticator (a host built without one) is never available; a check that
// throws counts as not available.
json device_unlock_available(DeviceAuthenticator* authenticator);

// Runs one authentication for `org`, waiting at most `timeout` for the answer
// (the caller's thread waits; the main loop keeps running). Answers
// {"status": "unlocked", "unlocked": true}, {"status": "cancelled"} or
// {"status": "failed", "message": ...}. Only `org` is unlocked.
json unlock_with_device_auth(VaultState& state, const std::string& org, DeviceAuthenticator& authenticator,
                             const Emitter& emit, std::chrono::milliseconds timeout = kDeviceAuthTimeout);

}  // namespace pennova::vault_runtime
