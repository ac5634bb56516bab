#!/usr/bin/env bash
# Sets up, builds and runs every test suite: native unit tests (ctest), web
# unit tests (vitest) and end-to-end tests of the real host under Xvfb.
# Ends with one line "N passed, N failed" over all suites.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh || { echo "0 passed, 1 failed"; exit 1; }
BUILD_TYPE=RelWithDebInfo PENNOVA_TEST_BUILD=ON scripts/build.sh || { echo "0 passed, 1 failed"; exit 1; }

out=build/test-results
rm -rf "$out" && mkdir -p "$out"
total_pass=0
total_fail=0
add() { total_pass=$((total_pass + $1)); total_fail=$((total_fail + $2)); echo "== $3: $1 passed, $2 failed"; }

# Static checks: type-checking, lint and formatting over the interface, service, benchmarks and tests.
if npx tsc --noEmit -p tsconfig.json > "$out/tsc.txt" 2>&1; then add 1 0 type-check; else cat "$out/tsc.txt"; add 0 1 type-check; fi
if npx eslint --no-error-on-unmatched-pattern web service bench tests/e2e tests/kit-page tests/update-server ./*.ts > "$out/eslint.txt" 2>&1; then
  add 1 0 lint
else
  cat "$out/eslint.txt"; add 0 1 lint
fi

# Formatting: Prettier and clang-format (scripts/format-check.sh --fix rewrites).
if bash scripts/format-check.sh > "$out/format.txt" 2>&1; then add 1 0 format; else cat "$out/format.txt"; add 0 1 format; fi

# Native unit tests: counts the results of one ctest run.
count_ctest() {
  local line failed all
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$1" | tail -1)
  if [[ -n "$line" ]]; then
    failed=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
    all=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
    add $((all - failed)) "$failed" "$2"
  else
    add 0 1 "$2 (no result)"
  fi
}
ctest --test-dir build --output-on-failure -j "$(nproc)" 2>&1 | tee "$out/ctest.txt"
count_ctest "$out/ctest.txt" native

# The same native unit tests built with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan (the unit tests only; the update
# test's quit-during-download case builds its sanitized host there too, with
# the same settings). Any sanitizer report, leaks included, fails its test.
if cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPENNOVA_VERSION_OVERRIDE= \
     -DPENNOVA_UPDATE_ALLOW_LOOPBACK=ON -DPENNOVA_TEST_BUILD=ON -DPENNOVA_SANITIZE=ON > "$out/asan-build.txt" 2>&1 &&
   cmake --build build-asan -j "$(nproc)" --target pennova_tests >> "$out/asan-build.txt" 2>&1; then
  ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$(nproc)" 2>&1 | tee "$out/ctest-asan.txt"
  count_ctest "$out/ctest-asan.txt" "native (sanitizers)"
else
  tail -50 "$out/asan-build.txt"; add 0 1 "native (sanitizers: build failed)"
fi

# Web unit tests.
npx vitest run --reporter=default --reporter=json --outputFile="$out/vitest.json" 2>&1 | tee "$out/vitest.txt"
if [[ -s "$out/vitest.json" ]]; then
  read -r p f < <(node -e 'const r=require(require("path").resolve(process.argv[1]));console.log(r.numPassedTests, r.numFailedTests + (r.success===false && r.numFailedTests===0 ? 1 : 0))' "$out/vitest.json")
  if [[ -n "${p:-}" && -n "${f:-}" ]]; then add "$p" "$f" web; else add 0 1 "web (unreadable result)"; fi
else
  add 0 1 "web (no result)"
fi

# End-to-end tests in the real host.
if compgen -G "tests/e2e/*.test.mjs" >/dev/null; then
  node --test --test-concurrency=1 --test-reporter=tap tests/e2e/ 2>&1 | tee "$out/e2e.txt"
  p=$(grep -E '^# pass [0-9]+' "$out/e2e.txt" | tail -1 | awk '{print $3}')
  f=$(grep -E '^# fail [0-9]+' "$out/e2e.txt" | tail -1 | awk '{print $3}')
  if [[ -n "$p" && -n "$f" ]]; then add "$p" "$f" end-to-end; else add 0 1 "end-to-end (no result)"; fi
fi

echo "${total_pass} passed, ${total_fail} failed"
[[ $total_fail -eq 0 ]]
