/*
 * Times the main loop from its own ticks: each tick swaps in its time, and the longest gap is kept
 * until a read takes it and sets it back to zero.
 */
#include "lib/main_loop_probe.hpp"

#include <cstring>

#include "shell/core/test_switches.hpp"

namespace pennova {

MainLoopProbe& MainLoopProbe::instance() {
  static MainLoopProbe probe;
  return probe;
}

bool MainLoopProbe::enabled_by_environment() {
  const char* value = shell::test_switch("PENNOVA_BENCH_MAIN_LOOP");
  return value && std::strcmp(value, "1") == 0;
}

void MainLoopProbe::tick(std::chrono::steady_clock::time_point now) {
  const std::int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  const std::int64_t last = last_us_.exchange(us);
  // Zero means no earlier tick, so the first one only sets the starting point.
  if (last == 0) return;
  const std::int64_t gap = us - last;
  std::int64_t longest = longest_us_.load();
  while (gap > longest && !longest_us_.compare_exchange_weak(longest, gap)) {
  }
}

double MainLoopProbe::read_and_reset() { return static_cast<double>(longest_us_.exchange(0)) / 1000.0; }

}  // namespace pennova
