// Switches that the end-to-end tests and benchmarks turn on through the
// environment (PENNOVA_FAULT_CONTEXT, PENNOVA_TEST_HOLD_FIRST_SHOW,
// PENNOVA_TEST_DIALOG_ANSWERS, PENNOVA_TEST_BATCH_PAUSE_MS,
// PENNOVA_BENCH_MAIN_LOOP, PENNOVA_TEST_FETCH_LARGE_ANSWERS, PENNOVA_TEST_LOG_WINDOWS). Only a test build (the CMake
// option PENNOVA_TEST_BUILD) reads them; in any other build every switch is unset.
#pragma once

#include <cstdlib>

#ifndef PENNOVA_TEST_BUILD
#define PENNOVA_TEST_BUILD 0
#endif

namespace pennova::shell {

// The switch's value, or null when it is unset or this is not a test build.
inline const char* test_switch(const char* name) {
  if constexpr (PENNOVA_TEST_BUILD != 0) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
  }
  return nullptr;
}

}  // namespace pennova::shell
