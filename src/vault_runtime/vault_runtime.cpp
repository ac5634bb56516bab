/*
 * Keeps the per-organisation unlocked flags and runs the device-owner unlock on top of them.
 * Locking, marking as unlocked and a successful authentication all go through change(), which sets
 * the flag and then tells the windows. unlock_with_device_auth turns the authenticator's callback
 * into a blocking wait: the reply is left in a shared Exchange, and its mutex settles whether the
 * answer or the time limit came first.
 */
#include "vault_runtime/vault_runtime.hpp"

#include <condition_variable>
#include <cstdio>
#include <exception>
#include <optional>

namespace pennova::vault_runtime {

namespace {

// Tells every window; a failure is logged and does not undo the change.
void emit_status(const Emitter& emit, const std::string& org, bool unlocked) {
  try {
    emit(kStatusEvent, vault_status(org, unlocked));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vault: the status event could not be sent: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "vault: the status event could not be sent\n");
  }
}

// The flag is set before the event goes out, so a window that asks for the status on receiving it
// reads the new value.
json change(VaultState& state, const std::string& org, bool unlocked, const Emitter& emit) {
  state.set(org, unlocked);  // the lock is released before the event goes out
  emit_status(emit, org, unlocked);
  return vault_status(org, unlocked);
}

json failed(std::string_view message) { return json{{"status", "failed"}, {"message", message}}; }

// An empty string is blank too: the search finds nothing and yields npos.
bool blank(std::string_view s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

// One answer, handed from the authenticator's thread to the waiting one. A
// reply after the waiter gave up finds `abandoned` set and is dropped.
struct Exchange {
  std::mutex mutex;
  std::condition_variable arrived;
  std::optional<AuthOutcome> outcome;
  bool abandoned = false;
};

}  // namespace

bool VaultState::unlocked(const std::string& org) const {
  std::lock_guard lock(mutex_);
  // An organisation that was never set reads as locked, and find() adds no entry for it.
  const auto it = unlocked_.find(org);
  return it != unlocked_.end() && it->second;
}

void VaultState::set(const std::string& org, bool unlocked) {
  std::lock_guard lock(mutex_);
  unlocked_[org] = unlocked;
}

VaultState& process_vault_state() {
  static VaultState state;
  return state;
}

json vault_status(const std::string& org, bool unlocked) { return json{{"orgId", org}, {"unlocked", unlocked}}; }

json get_vault_status(VaultState& state, const std::string& org) { return vault_status(org, state.unlocked(org)); }

json lock_vault(VaultState& state, const std::string& org, const Emitter& emit) {
  return change(state, org, false, emit);
}

json mark_vault_unlocked(VaultState& state, const std::string& org, const Emitter& emit) {
  return change(state, org, true, emit);
}

json device_unlock_available(DeviceAuthenticator* authenticator) {
  bool available = false;
  if (authenticator) {
    try {
      available = authenticator->available();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "vault: the device unlock check failed: %s\n", e.what());
    }
  }
  return json{{"available", available}};
}

json unlock_with_device_auth(VaultState& state, const std::string& org, DeviceAuthenticator& authenticator,
                             const Emitter& emit, std::chrono::milliseconds timeout) {
  // Shared with the callback, so a reply that arrives after this function has returned still finds
  // a live mutex.
  auto exchange = std::make_shared<Exchange>();
  authenticator.start([exchange](AuthOutcome outcome) {
    {
      std::lock_guard lock(exchange->mutex);
      if (exchange->abandoned || exchange->outcome) return;
      exchange->outcome = std::move(outcome);
    }
    exchange->arrived.notify_all();
  });
  std::optional<AuthOutcome> outcome;
  {
    std::unique_lock lock(exchange->mutex);
    // The predicate covers an answer given before the wait began as well as spurious wake-ups.
    exchange->arrived.wait_for(lock, timeout, [&] { return exchange->outcome.has_value(); });
    outcome = exchange->outcome;
    // Set under the same lock that found no outcome, so a reply is either used or dropped, with no
    // gap between.
    if (!outcome) exchange->abandoned = true;
  }
  if (!outcome) {
    // Called with the mutex released: an authenticator that replies from inside cancel() would
    // need to lock it.
    authenticator.cancel();
    return failed(kTimedOutText);
  }
  switch (outcome->kind) {
    case AuthOutcome::Kind::Authorized:
      change(state, org, true, emit);
      return json{{"status", "unlocked"}, {"unlocked", true}};
    case AuthOutcome::Kind::Dismissed:
      return json{{"status", "cancelled"}};
    case AuthOutcome::Kind::Denied:
      // A message such as "" or " \n" gives way to kFailedText, so the user does not see an empty
      // reason.
      return failed(blank(outcome->message) ? kFailedText : std::string_view(outcome->message));
    case AuthOutcome::Kind::Unavailable:
      return failed(kUnavailableText);  // the system's reason is technical; it was logged
  }
  // Reached only by a kind outside the four above, as each case returns.
  return failed(kFailedText);
}

}  // namespace pennova::vault_runtime
