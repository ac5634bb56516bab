/*
 * Tests that a handle runs a function on its target only while the line is uncut, that cutting
 * waits for a running function, and that a registry stops its services in reverse order. The first
 * two belong together: once cut returns, no function is still using the target and none can start,
 * so its owner may destroy it. The threaded test fixes its order of steps with promises.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "shell/core/bridge.hpp"
#include "shell/core/lifeline.hpp"

namespace pennova::shell {
namespace lifeline_test {

struct Target {
  int calls = 0;
};

TEST(Lifeline, AHandleReachesItsTargetOnlyUntilTheLineIsCut) {
  Lifeline<Target>::Handle handle;
  EXPECT_FALSE(handle.with([](Target&) {}));  // an empty handle reaches nothing
  auto target = std::make_unique<Target>();
  {
    Lifeline<Target> line(target.get());
    handle = line.handle();
    EXPECT_TRUE(handle.with([](Target& t) { ++t.calls; }));
    line.cut();
    EXPECT_FALSE(handle.with([](Target& t) { ++t.calls; }));
  }
  // Frees the target, so a handle that still reached it would touch freed memory.
  target.reset();
  // The handle outlives both the line and the target.
  EXPECT_FALSE(handle.with([](Target& t) { ++t.calls; }));
}

TEST(Lifeline, CuttingWaitsForAFunctionThatIsRunning) {
  Target target;
  Lifeline<Target> line(&target);
  std::promise<void> entered;
  std::promise<void> release;
  // Atomic because it is read before the worker is joined; calls is read only after the join.
  std::atomic<bool> finished{false};
  std::thread worker([&, handle = line.handle()] {
    handle.with([&](Target& t) {
      entered.set_value();
      release.get_future().wait();
      ++t.calls;
      finished = true;
    });
  });
  // A cut made before the worker is inside the function would have nothing to wait for.
  entered.get_future().wait();
  // Needs std::launch::async: a deferred task would make wait_for report deferred instead of
  // timeout.
  auto cut = std::async(std::launch::async, [&] { line.cut(); });
  EXPECT_EQ(cut.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  release.set_value();
  cut.get();
  EXPECT_TRUE(finished);  // the cut returned only after the function ended
  worker.join();
  EXPECT_EQ(target.calls, 1);
}

// Services stop in the reverse order of their registration.
class RecordingService : public Service {
 public:
  RecordingService(std::string name, std::vector<std::string>& stopped) : name_(std::move(name)), stopped_(stopped) {}
  std::string_view name() const override { return name_; }
  bool has_command(std::string_view) const override { return false; }
  void call(ServiceCall, Responder respond) override { respond(Response::failure("none")); }
  void stop() override { stopped_.push_back(name_); }

 private:
  std::string name_;
  // Refers to the test's list, which must outlive the service.
  std::vector<std::string>& stopped_;
};

TEST(ServiceRegistry, StopsEveryServiceLastRegisteredFirst) {
  std::vector<std::string> stopped;
  ServiceRegistry services;
  for (const char* name : {"sql", "fs", "updater"}) services.add(std::make_shared<RecordingService>(name, stopped));
  services.stop_all();
  EXPECT_EQ(stopped, (std::vector<std::string>{"updater", "fs", "sql"}));
}

}  // namespace lifeline_test
}  // namespace pennova::shell
