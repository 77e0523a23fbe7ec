#!/usr/bin/env bash
# Two builds of hough-ellipse side by side on the speed scenes, at 1, 2, 4,
# 8 and 12 threads: each run of one build followed by the same run of the
# other, pinned to the same cores (taskset), whole processes; the minimum
# and the median of the runs, the ratio of the medians, peak memory
# (/usr/bin/time -v, at 1 and 12 threads), and whether the two builds' outputs
# (the image and the console account) are the same to the byte.
#
#   [SCENES="bench_2048 bench_4096"] bash bench/side_by_side.sh OLD_TOOL NEW_TOOL [RUNS] [CORES]
#
# CORES is the list the runs are pinned to (default 2-13); a run on n
# threads uses its first n. The machine's load is printed first: other work
# on it shows in the figures.
set -euo pipefail
cd "$(dirname "$0")/.."
old=$1 new=$2 runs=${3:-5} cores=${4:-2-13}
first=${cores%-*}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# SCENES="a b ..." in the environment picks some of them.
read -ra scenes <<<"${SCENES:-bench_1024x768_noisy bench_nested10_400 bench_discs_384x303 bench_256_noisy bench_2048 bench_4096}"
python3 data/make_samples.py "$work" "${scenes[@]}"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg), cores $(nproc)"
printf '%-22s %3s %17s %17s %7s %15s %4s\n' scene thr "old min/med (s)" "new min/med (s)" "ratio" "peak MB o/n" same
for s in "${scenes[@]}"; do
  img=$work/$s.pgm
  for n in 1 2 4 8 12; do
    pin="$first-$((first + n - 1))"
    to=() tn=()
    for ((r = 0; r < runs; ++r)); do
      for b in old new; do
        tool=${!b}
        t0=$(date +%s%N)
        taskset -c "$pin" "$tool" --threads "$n" "$img" "$work/$b.pgm" 2>"$work/$b.err"
        t1=$(date +%s%N)
        if [ "$b" = old ]; then to+=($(((t1 - t0) / 1000))); else tn+=($(((t1 - t0) / 1000))); fi
      done
    done
    same=yes
    cmp -s "$work/old.pgm" "$work/new.pgm" && cmp -s "$work/old.err" "$work/new.err" || same=NO
    peak=""
    if [ "$n" = 1 ] || [ "$n" = 12 ]; then
      for b in old new; do
        tool=${!b}
        taskset -c "$pin" /usr/bin/time -v "$tool" --threads "$n" "$img" "$work/$b.pgm" 2>"$work/time.txt" >/dev/null
        peak+="$(awk '/Maximum resident/ {printf "%.0f", $6 / 1024}' "$work/time.txt")/"
      done
      peak=${peak%/}
    fi
    python3 - "$s" "$n" "${to[*]}" "${tn[*]}" "$peak" "$same" <<'PY'
import statistics, sys
s, n, to, tn, peak, same = sys.argv[1:7]
to = [int(x) / 1e6 for x in to.split()]
tn = [int(x) / 1e6 for x in tn.split()]
mo, mn = statistics.median(to), statistics.median(tn)
print("%-22s %3s %8.3f/%-8.3f %8.3f/%-8.3f %7.2f %15s %4s" % (s, n, min(to), mo, min(tn), mn, mo / mn, peak, same))
PY
  done
done
