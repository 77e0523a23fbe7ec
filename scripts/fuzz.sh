#!/usr/bin/env bash
# Fuzzing: builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) in build-fuzz, then runs each target for
# SECONDS (default 60), one after the other, from its seeds in fuzz/corpus.
# New inputs the fuzzer finds stay in build-fuzz/corpus, not in the repo.
#   scripts/fuzz.sh [SECONDS] [TARGET...]     TARGET: pnm png jpeg tiff options detect
# A fault leaves its input in build-fuzz/crashes and ends the script with a
# non-zero status. JOBS sets the build's parallel jobs (default 4).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(pnm png jpeg tiff options detect)

bash scripts/deps.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHOUGH_FUZZ=ON \
  -DHOUGH_BUILD_TESTS=OFF -DHOUGH_BUILD_BENCH=OFF -DHOUGH_BUILD_PLUGIN=OFF >/dev/null
cmake --build build-fuzz -j "${JOBS:-4}" --target $(printf 'fuzz_%s ' "${targets[@]}")

# The sanitizer's quarantine of freed memory (256 MB by default) would count
# against the resident limit below as if an input held it.
export ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1:quarantine_size_mb=32
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p build-fuzz/crashes
for t in "${targets[@]}"; do
  echo "== fuzz_$t for $seconds s"
  mkdir -p "build-fuzz/corpus/$t"
  # -close_fd_mask=3: the targets' own output (usage text, the detection's
  # account) would drown the fuzzer's. The readers run at the tool's pixel
  # limit, where a buffer sized from a header rather than from the data it
  # holds takes far more than an input of a few kilobytes justifies: one
  # allocation of 64 MB, or 256 MB resident, is a fault.
  build-fuzz/fuzz/fuzz_"$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=256 -malloc_limit_mb=64 \
    -close_fd_mask=3 \
    -print_final_stats=1 -artifact_prefix="build-fuzz/crashes/${t}-" \
    "build-fuzz/corpus/$t" "fuzz/corpus/$t"
done
echo "== fuzzing found nothing"
