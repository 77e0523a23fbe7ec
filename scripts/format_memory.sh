#!/usr/bin/env bash
# Peak memory per input format: writes one image of W x H pixels (default
# 10000 x 10000, the default pixel limit) in each layout the readers take
# (bench/formats/make_format_images), then runs hough-ellipse on each under
# /usr/bin/time -v and prints the peak resident memory, in MB and in bytes
# per pixel, with the wall time. Run after building into build/; the files
# take about 1 GB in a temporary folder.
# Usage: bash scripts/format_memory.sh [W H [THREADS]]     IMAGES=DIR: see below
set -euo pipefail
cd "$(dirname "$0")/.."
w=${1:-10000} h=${2:-10000} threads=${3:-4}
tool=build/cli/hough-ellipse make=build/bench/make_format_images
for f in "$tool" "$make"; do [ -x "$f" ] || { echo "build first: $f is missing" >&2; exit 1; }; done

# IMAGES=DIR reuses the images of an earlier run of the maker (of W x H).
if [ -n "${IMAGES:-}" ]; then
  work=$IMAGES
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  "$make" "$w" "$h" "$work"
fi
# Each file twice: the whole run, and a run on a 16 x 16 rectangle, whose
# detection costs nothing, so that its peak is the reading's (or the
# drawable and its shadow, 2 bytes per pixel, when more).
peak() {  # FILE [OPTIONS...]: "MB seconds"
  local img=$1; shift
  /usr/bin/time -v "$tool" --threads "$threads" "$@" "$img" "$work/out.pgm" 2>"$work/time" >/dev/null || true
  python3 - "$work/time" <<'PY'
import re, sys
t = open(sys.argv[1]).read()
rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", t).group(1)) / 1024
wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (\S+)", t).group(1).split(":")
print("%.1f %.1f" % (rss, sum(float(x) * 60 ** i for i, x in enumerate(reversed(wall)))))
PY
}
pixels=$((w * h))
printf '%-26s %9s | %9s %8s %7s | %9s %8s\n' file "size(MB)" "peak(MB)" "B/pixel" "wall(s)" "read(MB)" "B/pixel"
for img in "$work"/*; do
  [ "$(basename "$img")" = out.pgm ] && continue
  read -r whole secs <<<"$(peak "$img")"
  read -r reading _ <<<"$(peak "$img" --rect 0,0,16,16)"
  size=$(stat -c %s "$img")
  awk -v f="$(basename "$img")" -v s="$size" -v p="$pixels" -v a="$whole" -v t="$secs" -v r="$reading" \
    'BEGIN { printf "%-26s %9.1f | %9.1f %8.2f %7.1f | %9.1f %8.2f\n", f, s / 2^20, a, a * 2^20 / p, t, r, r * 2^20 / p }'
done
