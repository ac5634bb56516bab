// Benchmark switch: how long the main loop went without running a short
// periodic timer. In a test build (CMake option PENNOVA_TEST_BUILD) with
// PENNOVA_BENCH_MAIN_LOOP=1 in the environment the platform layer ticks the
// probe every 5 ms from the main loop; the page reads (and resets) the
// longest gap through the `bench_main_loop_stall` command.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace pennova {

class MainLoopProbe {
 public:
  static constexpr std::chrono::milliseconds kTick{5};

  static MainLoopProbe& instance();
  static bool enabled_by_environment();

  void start() { started_.store(true); }
  bool started() const { return started_.load(); }
  // Called from the main loop at every tick.
  void tick(std::chrono::steady_clock::time_point now);
  // The longest time between two ticks since the last read, in ms.
  double read_and_reset();

 private:
  std::atomic<bool> started_{false};
  std::atomic<std::int64_t> last_us_{0};
  std::atomic<std::int64_t> longest_us_{0};
};

}  // namespace pennova
