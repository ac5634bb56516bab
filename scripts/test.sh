#!/usr/bin/env bash
# Sets up, builds and runs every test suite: static checks, native unit tests
# (ctest, and again under the sanitizers), web unit tests (vitest) and
# end-to-end tests of the real host under Xvfb.
#
# Every tree is built once, up front and side by side: the interface bundle
# (dist/, packed by both trees), the test build in build/ (with the update
# tests' newer program, build/next-version/pennova), and build-asan with only
# the sanitized unit tests and the sanitized host. No test builds anything.
# The static checks, and the set-up's compiling of the npm native addon, run
# beside the builds; the native unit tests start as
# their tree is ready; the web unit tests, and after them the end-to-end
# files, run once both trees are built, so that no suite with time limits
# shares the processor with the compilers. Every suite's and
# every end-to-end file's duration (and each suite's processor seconds, user +
# system) goes to build/test-times.json; the five
# slowest files are printed before the last line, which reads
# "N passed, N failed" over all suites.
set -uo pipefail
cd "$(dirname "$0")/.."
started=$(date +%s.%N)
now() { date +%s.%N; }
# `cpu_seconds FILE`: writes to FILE the processor seconds (user + system)
# of this shell and the processes it has waited for, which predict the run on
# a machine with fewer cores. (`times` has to run in this very shell: in a
# pipe or a command substitution it would report a fresh subshell's.)
cpu_seconds() {
  times > "$1"
  awk '{ for (i = 1; i <= NF; i++) { split($i, t, "m"); sub("s", "", t[2]); sum += t[1] * 60 + t[2] } }
    END { printf "%.1f", sum }' "$1" > "$1.sum" && mv "$1.sum" "$1"
}

out=build/test-results
times="$out/times"
rm -rf "$out" && mkdir -p "$times"

jobs_n=$(nproc)
# A second pass of the updater's tree and the test build use the same
# service settings, so both pack the one interface bundle.
service_origin="${PENNOVA_SERVICE_ORIGIN:-http://127.0.0.1:8787}"

# `step NAME COMMAND...`: runs the command with its output in $out/NAME.txt
# and its start, end and processor seconds in $times/NAME; its status is its
# own. The command runs in a subshell of its own, so that `times` counts the
# processes of this step alone.
step() {
  local name=$1 t0 status
  shift
  t0=$(now)
  (
    "$@" > "$out/$name.txt" 2>&1
    status=$?
    cpu_seconds "$times/$name.cpu"
    exit $status
  )
  status=$?
  echo "$name $t0 $(now) $(cat "$times/$name.cpu" 2>/dev/null)" > "$times/$name"
  rm -f "$times/$name.cpu"
  return $status
}

# Suites that lean on the processor but need no native build run at a lower
# priority, so the builds (which the native and end-to-end suites wait for)
# get the processor first.
low() { nice -n 10 "$@"; }

# --- Set-up -------------------------------------------------------------------
# The Debian packages, then the npm packages but the native addon; the addon
# (better-sqlite3, whose SQLite compiles on a single core for minutes) builds
# beside the interface bundle and the native trees: only the web unit tests
# and the end-to-end tests' service load it.
for part in debian npm; do
  if ! step "setup-$part" scripts/setup.sh "$part"; then
    cat "$out/setup-$part.txt"
    echo "0 passed, 1 failed"
    exit 1
  fi
done
(
  step setup-npm-addons scripts/setup.sh npm-addons
  echo $? > "$times/setup-npm-addons.rc"
) &
addons_pid=$!
# `ready NAME`: waits until the step NAME has ended; fails when it failed.
ready() {
  while [[ ! -f "$times/$1.rc" ]]; do sleep 1; done
  [[ "$(cat "$times/$1.rc")" == 0 ]]
}

# --- The interface bundle, then both trees side by side ---------------------
web_bundle() {
  VITE_PENNOVA_SERVICE_ORIGIN="$service_origin" VITE_PENNOVA_SERVICE_ALLOW_LOOPBACK=1 npm run build --silent
}
build_tree() { # build/: the host, the unit tests and the newer program
  BUILD_TYPE=Test PENNOVA_TEST_BUILD=ON PENNOVA_PREBUILT_WEB="$PWD/dist" scripts/build.sh
}
build_asan() { # build-asan: the sanitized unit tests and host only
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Test -DPENNOVA_VERSION_OVERRIDE= \
    -DPENNOVA_SERVICE_ORIGIN="$service_origin" -DPENNOVA_SERVICE_ALLOW_LOOPBACK=ON \
    -DPENNOVA_UPDATE_ALLOW_LOOPBACK=ON -DPENNOVA_TEST_BUILD=ON -DPENNOVA_SANITIZE=ON \
    -DPENNOVA_PREBUILT_WEB="$PWD/dist" > /dev/null &&
    cmake --build build-asan -j "$jobs_n" --target pennova_tests pennova
}
(
  if step web-bundle web_bundle; then
    echo 0 > "$times/web-bundle.rc"
    step build build_tree & b=$!
    step build-asan build_asan & a=$!
    wait $b; echo $? > "$times/build.rc"
    wait $a; echo $? > "$times/build-asan.rc"
  else
    echo 1 > "$times/web-bundle.rc"; echo 1 > "$times/build.rc"; echo 1 > "$times/build-asan.rc"
  fi
) &
builds_pid=$!
# Waits until a tree's build has ended; fails when it failed.
tree_built() { ready "$1"; }

# --- Suites that need no native build ---------------------------------------
# Static checks: type-checking (the end-to-end JavaScript included), lint with
# no warning allowed, and formatting (Prettier and clang-format;
# scripts/format-check.sh --fix rewrites).
step tsc low npm run typecheck --silent & tsc_pid=$!
step eslint low npx eslint --max-warnings 0 --no-error-on-unmatched-pattern \
  web service bench scripts tests/e2e tests/kit-page tests/update-server ./*.ts & eslint_pid=$!
step format low bash scripts/format-check.sh & format_pid=$!
# The pages the end-to-end tests inject, built once for every file.
step test-pages low node tests/e2e/harness/test-pages.mjs & pages_pid=$!
# Web and service unit tests, once both trees are built: many of them drive a
# real database and service under per-test time limits, which compilers
# running beside them on every core would eat into. The service's tests need
# the native addon.
(
  while [[ ! -f "$times/build.rc" || ! -f "$times/build-asan.rc" ]]; do sleep 1; done
  ready setup-npm-addons # (a failed addon build is counted below; the tests run all the same)
  step vitest npx vitest run --reporter=default --reporter=json --outputFile="$out/vitest.json"
) & vitest_pid=$!

# --- Suites on the built trees ----------------------------------------------
# The end-to-end files start once build/ is there and the unit tests have
# ended; the update file, which also installs the sanitized host, waits for
# build-asan as well (the runner holds it back until the marker exists).
e2e_pid=
if compgen -G "tests/e2e/*.test.mjs" >/dev/null; then
  (
    wait_pages() { while [[ ! -f "$times/test-pages" ]]; do sleep 1; done; }
    # After the unit tests, for the same reason: the hosts' waits have deadlines.
    wait_unit_tests() { while [[ ! -f "$times/vitest" ]]; do sleep 1; done; }
    if tree_built build; then
      wait_pages
      wait_unit_tests
      ( tree_built build-asan; touch "$times/asan-host-ready" ) &
      PENNOVA_E2E_SANITIZED_HOST="$PWD/build-asan/pennova" PENNOVA_E2E_NEXT_HOST="$PWD/build/next-version/pennova" \
        step e2e-run node scripts/e2e-run.mjs --out "$out" --hold "updater=$times/asan-host-ready"
    else
      echo "no result: build/ did not build" > "$out/e2e-run.txt"
    fi
  ) & e2e_pid=$!
fi
(
  if tree_built build; then
    step ctest ctest --test-dir build --output-on-failure -j "$jobs_n"
  else
    echo "no result: build/ did not build" > "$out/ctest.txt"
  fi
) & ctest_pid=$!
# Any sanitizer report, leaks included, fails its test.
(
  if tree_built build-asan; then
    ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      step ctest-asan ctest --test-dir build-asan --output-on-failure -j "$jobs_n"
  else
    echo "no result: build-asan did not build" > "$out/ctest-asan.txt"
  fi
) & asan_pid=$!

# --- Results, in a fixed order ----------------------------------------------
total_pass=0
total_fail=0
add() { total_pass=$((total_pass + $1)); total_fail=$((total_fail + $2)); echo "== $3: $1 passed, $2 failed"; }
checked() { if wait "$1"; then add 1 0 "$3"; else cat "$out/$2.txt"; add 0 1 "$3"; fi; }

wait "$addons_pid"
wait "$builds_pid"
for tree in setup-npm-addons web-bundle build build-asan; do
  if [[ "$(cat "$times/$tree.rc")" != 0 ]]; then tail -50 "$out/$tree.txt" 2>/dev/null; add 0 1 "$tree (build failed)"; fi
done

checked "$tsc_pid" tsc type-check
checked "$eslint_pid" eslint lint
checked "$format_pid" format format
wait "$pages_pid" || cat "$out/test-pages.txt"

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
wait "$ctest_pid"
grep -E 'tests passed|\*\*\*Failed|Failed|Timeout' "$out/ctest.txt" | tail -20
count_ctest "$out/ctest.txt" native
wait "$asan_pid"
grep -E 'tests passed|\*\*\*Failed|Failed|Timeout' "$out/ctest-asan.txt" | tail -20
count_ctest "$out/ctest-asan.txt" "native (sanitizers)"

wait "$vitest_pid"
if [[ -s "$out/vitest.json" ]]; then
  grep -E '^ (FAIL|×)|Test Files|Tests ' "$out/vitest.txt" | tail -30
  read -r p f < <(node -e 'const r=require(require("path").resolve(process.argv[1]));console.log(r.numPassedTests, r.numFailedTests + (r.success===false && r.numFailedTests===0 ? 1 : 0))' "$out/vitest.json")
  if [[ -n "${p:-}" && -n "${f:-}" ]]; then add "$p" "$f" web; else add 0 1 "web (unreadable result)"; fi
else
  tail -50 "$out/vitest.txt"
  add 0 1 "web (no result)"
fi

if [[ -n "$e2e_pid" ]]; then
  wait "$e2e_pid"
  cat "$out/e2e-run.txt"
  if read -r p f < <(sed -nE 's/^e2e: ([0-9]+) passed, ([0-9]+) failed.*$/\1 \2/p' "$out/e2e-run.txt" | tail -1) && [[ -n "$f" ]]; then
    add "$p" "$f" end-to-end
  else
    add 0 1 "end-to-end (no result)"
  fi
fi

# Durations: every suite (start and end from the run's start) and every
# end-to-end file; the five slowest files.
cpu_seconds "$times/run.cpu"
echo "run $started $(now) $(cat "$times/run.cpu")" > "$times/run"
rm -f "$times/run.cpu"
node scripts/test-times.mjs "$times" build/e2e-times.json build/test-times.json "$out/vitest.json"

echo "${total_pass} passed, ${total_fail} failed"
[[ $total_fail -eq 0 ]]
