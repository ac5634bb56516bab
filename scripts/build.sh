#!/usr/bin/env bash
# Builds the web interface and the native host into build/.
# PENNOVA_TEST_BUILD=ON makes the test build (environment test switches read,
# warnings are errors), as scripts/test.sh does.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
  -DPENNOVA_TEST_BUILD="${PENNOVA_TEST_BUILD:-OFF}" >/dev/null
cmake --build build -j "$(nproc)"
