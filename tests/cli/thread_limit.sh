#!/usr/bin/env bash
# A user whose process limit leaves no thread to be had still gets the PNG
# output, the same bytes as with threads, and exit status 0: the detector's
# pool and the PNG writer's bands fall back to the calling thread.
#   thread_limit.sh TOOL MAKE_SAMPLES
# Needs root (to run the tool as nobody, whom the limit binds) and setpriv;
# skipped otherwise.
set -euo pipefail
tool=$1 samples=$2
if [ "$(id -u)" != 0 ] || ! command -v setpriv >/dev/null; then
  echo "needs root and setpriv: skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
install -m 755 "$tool" "$work/tool"
python3 "$samples" "$work" bench_256_noisy >/dev/null
chmod 644 "$work/bench_256_noisy.pgm"
mkdir "$work/out"
chown nobody "$work/out"
"$work/tool" --threads 4 "$work/bench_256_noisy.pgm" "$work/free.png" >"$work/free.txt" 2>&1
# The sanitizers' leak check stops the world on threads of its own, which
# the limit denies too.
ASAN_OPTIONS=detect_leaks=0 setpriv --reuid=nobody --regid=nogroup --clear-groups \
  bash -c 'ulimit -u 1; exec "$0" --threads 4 "$1" "$2"' \
  "$work/tool" "$work/bench_256_noisy.pgm" "$work/out/limited.png" >"$work/limited.txt" 2>&1
cmp "$work/free.png" "$work/out/limited.png"
cmp "$work/free.txt" "$work/limited.txt"
echo "same output with no thread to be had"
