#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds, runs every test,
# then builds again with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test a second time (inside GIMP, it is the plug-in that carries
# the sanitizers; GIMP itself is Debian's), and a third time with
# ThreadSanitizer for the tests that run threads; last, a short fuzzing run of
# every fuzz target (20 s each; scripts/fuzz.sh for longer runs).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
jobs=${JOBS:-$(nproc)}  # JOBS=4 on a shared machine

echo "== build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHOUGH_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
echo "== tests"
ctest --test-dir build --output-on-failure -j "$jobs"
echo "== Debian package"
JOBS=$jobs bash scripts/package.sh build-package
bash scripts/check-package.sh build-package/vemo-hough-ellipse_*.deb build

echo "== build with sanitizers"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DHOUGH_SANITIZE=ON -DHOUGH_BUILD_BENCH=OFF >/dev/null
cmake --build build-sanitize -j "$jobs"
echo "== tests with sanitizers"
# A huge allocation must come back as a failure the code handles, not abort.
export ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
unset ASAN_OPTIONS UBSAN_OPTIONS

echo "== build with ThreadSanitizer"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHOUGH_TSAN=ON -DHOUGH_BUILD_PLUGIN=OFF \
  -DHOUGH_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$jobs" --target test_detect
echo "== threaded tests with ThreadSanitizer"
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
ctest --test-dir build-tsan --output-on-failure -j "$jobs" -R 'Parallele|Alea|AjouteEnDeux'
unset TSAN_OPTIONS

echo "== fuzzing"
JOBS="$jobs" bash scripts/fuzz.sh 20
echo "== all tests passed"
