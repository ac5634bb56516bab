/*
 * Checks that the lock state is kept per organisation, that changes are announced through an
 * emitter, and that a device authentication outcome becomes both a JSON answer and, on success
 * alone, an unlocked state. EventLog records the announcements and FakeAuthenticator plays the
 * system prompt, answering inside start() or keeping the reply for later. The held reply lets the
 * tests drive a timeout and an answer from another thread. Events are secondary throughout: a
 * failed delivery must not undo or hide a change of state.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "vault_runtime/vault_runtime.hpp"

namespace pennova::vault_runtime {
namespace vault_runtime_test {

using namespace std::chrono_literals;

// Every event sent, in order; `fail` makes delivery throw.
struct EventLog {
  std::vector<json> payloads;
  bool fail = false;
  // The returned function keeps a pointer to this log, so the log must outlive every emitter taken
  // from it.
  Emitter emitter() {
    return [this](std::string_view event, const json& payload) {
      EXPECT_EQ(event, "vault-status-changed");
      // Thrown before the payload is stored, so a failed delivery leaves `payloads` untouched.
      if (fail) throw std::runtime_error("no window listens");
      payloads.push_back(payload);
    };
  }
};

TEST(VaultState, StartsLockedAndKeepsOneFlagPerOrganisation) {
  VaultState state;
  EventLog events;
  // An organisation that was never mentioned before reads as locked; no setup call is needed.
  EXPECT_EQ(get_vault_status(state, "org-a"), json({{"orgId", "org-a"}, {"unlocked", false}}));
  EXPECT_EQ(mark_vault_unlocked(state, "org-a", events.emitter()), json({{"orgId", "org-a"}, {"unlocked", true}}));
  EXPECT_TRUE(state.unlocked("org-a"));
  EXPECT_FALSE(state.unlocked("org-b"));
  EXPECT_EQ(get_vault_status(state, "org-b")["unlocked"], false);
  EXPECT_EQ(lock_vault(state, "org-a", events.emitter()), json({{"orgId", "org-a"}, {"unlocked", false}}));
  EXPECT_EQ(events.payloads,
            (std::vector<json>{{{"orgId", "org-a"}, {"unlocked", true}}, {{"orgId", "org-a"}, {"unlocked", false}}}));
}

TEST(VaultState, SendsTheEventEvenWhenNothingChanged) {
  VaultState state;
  EventLog events;
  lock_vault(state, "org-a", events.emitter());
  mark_vault_unlocked(state, "org-a", events.emitter());
  mark_vault_unlocked(state, "org-a", events.emitter());
  // One lock of a vault already locked, one real unlock and one repeated unlock: three calls,
  // three events.
  EXPECT_EQ(events.payloads.size(), 3u);
}

TEST(VaultState, AChangeThatTookEffectIsReportedAsDoneWhenTheEventFails) {
  VaultState state;
  EventLog events;
  events.fail = true;
  EXPECT_EQ(mark_vault_unlocked(state, "org-a", events.emitter())["unlocked"], true);
  EXPECT_TRUE(state.unlocked("org-a"));
  EXPECT_EQ(lock_vault(state, "org-a", events.emitter())["unlocked"], false);
  EXPECT_FALSE(state.unlocked("org-a"));
}

// Stands in for the system's authentication: answers at once with a given
// outcome, or holds the reply for the test to send later.
class FakeAuthenticator final : public DeviceAuthenticator {
 public:
  // An empty optional selects the holding mode, in which nothing is answered until the test calls
  // `held`.
  explicit FakeAuthenticator(std::optional<AuthOutcome> immediate) : immediate_(std::move(immediate)) {}
  void start(std::function<void(AuthOutcome)> reply) override {
    if (immediate_) {
      ++started;
      // The reply runs before start() returns, so the caller must have everything the reply
      // touches ready before it calls start().
      reply(*immediate_);
    } else {
      // Stored before `started` is raised: a thread that sees the atomic counter above zero can
      // then rely on `held` being filled.
      held = std::move(reply);
      ++started;
    }
  }
  void cancel() override { ++cancelled; }
  bool available() override {
    if (check_throws) throw std::runtime_error("no system bus");
    return can_authenticate;
  }

  bool can_authenticate = true;
  bool check_throws = false;

  std::function<void(AuthOutcome)> held;
  // Atomic because one test polls it while start() runs on another thread.
  std::atomic<int> started{0};
  int cancelled = 0;

 private:
  std::optional<AuthOutcome> immediate_;
};

struct DeviceCase {
  std::string name;
  AuthOutcome outcome;
  json answer;
  // Decides two expectations: whether the state flips and whether one event or none is sent.
  bool unlocks;
};

class DeviceUnlockTest : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(DeviceUnlockTest, MapsTheSystemsAnswer) {
  VaultState state;
  EventLog events;
  FakeAuthenticator auth(GetParam().outcome);
  EXPECT_EQ(unlock_with_device_auth(state, "org-a", auth, events.emitter(), 2s), GetParam().answer);
  EXPECT_EQ(state.unlocked("org-a"), GetParam().unlocks);
  EXPECT_FALSE(state.unlocked("org-b"));  // only the asking organisation
  EXPECT_EQ(events.payloads.size(), GetParam().unlocks ? 1u : 0u);
  EXPECT_EQ(auth.started, 1);
}

// A denial passes its own reason on and falls back to a fixed sentence when the reason is empty,
// while an unavailable service hides its bus error name behind a fixed text. The case names become
// part of the test names, so they use letters only.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, DeviceUnlockTest,
    ::testing::Values(
        DeviceCase{
            "Authorized", {AuthOutcome::Kind::Authorized, ""}, {{"status", "unlocked"}, {"unlocked", true}}, true},
        DeviceCase{"Dismissed", {AuthOutcome::Kind::Dismissed, ""}, {{"status", "cancelled"}}, false},
        DeviceCase{"Denied",
                   {AuthOutcome::Kind::Denied, ""},
                   {{"status", "failed"}, {"message", "Device authentication failed."}},
                   false},
        DeviceCase{"DeniedWithReason",
                   {AuthOutcome::Kind::Denied, "Too many attempts"},
                   {{"status", "failed"}, {"message", "Too many attempts"}},
                   false},
        DeviceCase{"Unavailable",
                   {AuthOutcome::Kind::Unavailable, "org.freedesktop.DBus.Error.ServiceUnknown"},
                   {{"status", "failed"}, {"message", "Device authentication is unavailable on this device."}},
                   false}),
    [](const auto& info) { return info.param.name; });

TEST(DeviceUnlock, ATimeOutFailsWithdrawsThePromptAndIgnoresTheLateAnswer) {
  VaultState state;
  EventLog events;
  FakeAuthenticator auth(std::nullopt);
  // Nobody answers the held prompt, so the call runs out its 50 ms and then has to cancel the
  // prompt exactly once.
  EXPECT_EQ(unlock_with_device_auth(state, "org-a", auth, events.emitter(), 50ms),
            json({{"status", "failed"}, {"message", "Device authentication timed out."}}));
  EXPECT_EQ(auth.cancelled, 1);
  ASSERT_TRUE(auth.held);
  // The reply is called after the unlock call has returned, so it must not depend on anything that
  // lived only during that call.
  auth.held(AuthOutcome{AuthOutcome::Kind::Authorized, ""});  // the user authenticates afterwards
  EXPECT_FALSE(state.unlocked("org-a"));
  EXPECT_TRUE(events.payloads.empty());
}

TEST(DeviceUnlock, AnAnswerFromAnotherThreadIsWaitedFor) {
  VaultState state;
  EventLog events;
  FakeAuthenticator auth(std::nullopt);
  // The async policy is needed: a deferred call would start only at get(), and the loop waiting
  // for `started` would never end. The 10 s limit leaves slow machines room.
  auto answer = std::async(std::launch::async,
                           [&] { return unlock_with_device_auth(state, "org-a", auth, events.emitter(), 10s); });
  while (!auth.started) std::this_thread::yield();
  std::thread system([&] { auth.held(AuthOutcome{AuthOutcome::Kind::Authorized, ""}); });
  system.join();
  EXPECT_EQ(answer.get()["status"], "unlocked");
  EXPECT_TRUE(state.unlocked("org-a"));
}

TEST(DeviceUnlock, SuccessIsReportedWhenTheEventFails) {
  VaultState state;
  EventLog events;
  events.fail = true;
  FakeAuthenticator auth(AuthOutcome{AuthOutcome::Kind::Authorized, ""});
  EXPECT_EQ(unlock_with_device_auth(state, "org-a", auth, events.emitter(), 2s)["status"], "unlocked");
  EXPECT_TRUE(state.unlocked("org-a"));
}

TEST(DeviceUnlockAvailable, FollowsTheAuthenticatorsCapabilityAndNeverPrompts) {
  FakeAuthenticator auth(std::nullopt);
  EXPECT_EQ(device_unlock_available(&auth), json({{"available", true}}));
  auth.can_authenticate = false;
  EXPECT_EQ(device_unlock_available(&auth), json({{"available", false}}));
  auth.check_throws = true;
  EXPECT_EQ(device_unlock_available(&auth), json({{"available", false}}));
  // A null authenticator counts as unavailable, just like one whose check says no or throws.
  EXPECT_EQ(device_unlock_available(nullptr), json({{"available", false}}));
  EXPECT_EQ(auth.started, 0);
}

}  // namespace vault_runtime_test
}  // namespace pennova::vault_runtime
