#!/usr/bin/env bash
# The whole test suite (about 10 minutes): installs what is missing, builds,
# runs every test, builds and checks the Debian packages, then builds again
# with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test a
# second time (inside GIMP, it is the plug-in that carries the sanitizers;
# GIMP itself is Debian's), and a third time with ThreadSanitizer for the
# tests that run threads; last, a short fuzzing run of every fuzz target
# (20 s each; scripts/fuzz.sh for longer runs).
#
# It prints one line per stage and the closing lines of its runners (ctest's
# and pytest's totals, the packages checked, the fuzzers' runs); the whole
# output goes to build/test-log.txt. A stage that fails is printed in full
# and ends the run with its exit status.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${JOBS:-$(nproc)}  # JOBS=4 on a shared machine
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "test.sh: JOBS must be a positive whole number, not '$jobs'" >&2
  exit 2
fi
log=build/test-log.txt
mkdir -p build
: >"$log"

# stage NAME CLOSING COMMAND...: runs COMMAND, errexit on, with its output
# into the log, then prints what CLOSING (a command reading that output on
# its standard input) picks from it.
stage() {
  local name=$1 closing=$2 out status start=$SECONDS
  shift 2
  out=$(mktemp)
  echo "== $name"
  echo "== $name" >>"$log"
  # Not a condition (if, ||): there errexit would be off inside COMMAND.
  set +e
  (set -e; "$@") >"$out" 2>&1
  status=$?
  set -e
  cat "$out" >>"$log"
  if [ "$status" -ne 0 ]; then
    # ctest pads its rows to the longest test name; the dots say nothing.
    sed -E 's/ \.{8,}/ .../' "$out"
    echo "== $name FAILED (exit status $status, $((SECONDS - start)) s); the whole log: $log"
    rm -f "$out"
    exit "$status"
  fi
  $closing <"$out" | sed 's/^/   /' || true
  echo "   ok, $((SECONDS - start)) s"
  rm -f "$out"
}

# Closing lines, each from a stage's output.
nothing() { cat >/dev/null; }
last_line() { tail -n 1; }
# ctest's totals and the tests not run, then each pytest file's totals from
# ctest's full record of the build folder $1 (ctest shows a passing test's
# output nowhere else).
ctest_totals() {
  grep -E '^[0-9]+% tests passed|^Total Test time|^[[:space:]]+[0-9]+ - .*\(' | sed -E 's/[[:space:]]+/ /g; s/^ //' || true
  awk '/^[0-9]+\/[0-9]+ Test: /{name=$3}
       /(passed|failed|error).* in [0-9.]+s/{print "pytest " name ": " $0}' \
    "$1/Testing/Temporary/LastTest.log"
}
# The packages built and what lintian and the checks said of each.
package_lines() { grep -E '\.deb$|^[EWIXPO]: |^== (package checked|lintian)|^\[  PASSED  \]|^vemo_hough imported' || true; }
# Each fuzz target's runs.
fuzz_runs() { awk '/^== fuzz_/{target=$2} /^Done [0-9]+ runs/{print target ": " $0}'; }

build() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHOUGH_WERROR=ON
  cmake --build build -j "$jobs"
}
sanitized_build() {
  cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DHOUGH_SANITIZE=ON -DHOUGH_BUILD_BENCH=OFF
  cmake --build build-sanitize -j "$jobs"
}
threaded_build() {
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHOUGH_TSAN=ON -DHOUGH_BUILD_PLUGIN=OFF \
    -DHOUGH_BUILD_BENCH=OFF
  cmake --build build-tsan -j "$jobs" --target test_detect test_io
}
sanitized_tests() {
  # A huge allocation must come back as a failure the code handles, not abort.
  ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1:abort_on_error=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
}
threaded_tests() {
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir build-tsan --output-on-failure -j "$jobs" -R 'Parallele|Alea|AjouteEnDeux|Chemin/n64_mid|verification.same_answer_at_every_thread_count|PngWithFiltersChosenOnThreads'
}
packages() {
  JOBS=$jobs bash scripts/package.sh build-package
  bash scripts/check-package.sh build-package/vemo-hough-ellipse_*.deb build-package/python3-vemo-hough_*.deb build
}

stage "Debian packages needed" nothing bash scripts/deps.sh
stage build last_line build
stage tests "ctest_totals build" ctest --test-dir build --output-on-failure -j "$jobs"
stage "Debian packages" package_lines packages
stage "build with sanitizers" last_line sanitized_build
stage "tests with sanitizers" "ctest_totals build-sanitize" sanitized_tests
stage "build with ThreadSanitizer" last_line threaded_build
stage "threaded tests with ThreadSanitizer" "ctest_totals build-tsan" threaded_tests
stage fuzzing fuzz_runs env JOBS="$jobs" bash scripts/fuzz.sh 20
echo "== all tests passed, $((SECONDS / 60)) min $((SECONDS % 60)) s; the whole log: $log"
