#!/usr/bin/env bash
# Builds the web interface and the native host into build/.
# PENNOVA_TEST_BUILD=ON makes the test build (environment test switches read,
# warnings are errors, a loopback update origin allowed, and the update tests'
# newer program in build/next-version), as scripts/test.sh does.
# PENNOVA_PREBUILT_WEB=DIR packs an interface built beforehand instead of
# building it (scripts/test.sh builds it once for both of its trees).
#
#   scripts/build.sh [TARGET ...]    (default: everything, the unit tests included)
set -euo pipefail
cd "$(dirname "$0")/.."
# The run and test builds talk to the local web service (scripts/run.sh starts
# it); PENNOVA_SERVICE_ORIGIN in the environment names another one.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
  -DPENNOVA_SERVICE_ORIGIN="${PENNOVA_SERVICE_ORIGIN:-http://127.0.0.1:8787}" -DPENNOVA_SERVICE_ALLOW_LOOPBACK=ON \
  -DPENNOVA_TEST_BUILD="${PENNOVA_TEST_BUILD:-OFF}" -DPENNOVA_UPDATE_ALLOW_LOOPBACK="${PENNOVA_TEST_BUILD:-OFF}" \
  -DPENNOVA_PREBUILT_WEB="${PENNOVA_PREBUILT_WEB:-}" >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build build -j "$(nproc)" "${targets[@]}"
