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

# Static checks, side by side (each is mostly one process): type-checking,
# lint and formatting over the interface, service, benchmarks, scripts and
# tests. Formatting is Prettier and clang-format (scripts/format-check.sh --fix rewrites).
npx tsc --noEmit -p tsconfig.json > "$out/tsc.txt" 2>&1 &
tsc_pid=$!
npx eslint --no-error-on-unmatched-pattern web service bench scripts tests/e2e tests/kit-page tests/update-server ./*.ts > "$out/eslint.txt" 2>&1 &
eslint_pid=$!
bash scripts/format-check.sh > "$out/format.txt" 2>&1 &
format_pid=$!
checked() { if wait "$1"; then add 1 0 "$3"; else cat "$2"; add 0 1 "$3"; fi; }
checked "$tsc_pid" "$out/tsc.txt" type-check
checked "$eslint_pid" "$out/eslint.txt" lint
checked "$format_pid" "$out/format.txt" format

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

# End-to-end tests in the real host. The pages they load are built once
# first (a file whose page did not build reports it); then the files run a few
# at a time, each file's output in $out/e2e/ (PENNOVA_E2E_JOBS sets how many).
if compgen -G "tests/e2e/*.test.mjs" >/dev/null; then
  node tests/e2e/harness/test-pages.mjs > "$out/test-pages.txt" 2>&1 || cat "$out/test-pages.txt"
  node scripts/e2e-run.mjs --out "$out" 2>&1 | tee "$out/e2e-run.txt"
  if read -r p f < <(sed -nE 's/^e2e: ([0-9]+) passed, ([0-9]+) failed$/\1 \2/p' "$out/e2e-run.txt" | tail -1) && [[ -n "$f" ]]; then
    add "$p" "$f" end-to-end
  else
    add 0 1 "end-to-end (no result)"
  fi
fi

echo "${total_pass} passed, ${total_fail} failed"
[[ $total_fail -eq 0 ]]
