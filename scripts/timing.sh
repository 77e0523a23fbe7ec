#!/usr/bin/env bash
# Whole-process timing of hough-ellipse on the bundled sample, the reference
# images, generated 512x512 and 1024x768 scenes (clean and noisy), a 400x400
# scene of nested ellipses, a 400x400 one of ten nested rings of low contrast,
# 24 discs on a textured ground (384x303), a noisy 256x256 scene and
# 2048x2048 and 4096x4096 scenes, at 1, 2 and 4
# threads and at every usable core: wall time over repeated runs
# (hyperfine), peak memory (/usr/bin/time -v) and the trials made (from the
# JSON table). Run after building into build/. Other work on the machine
# shows in the figures: compare runs made side by side.
# Usage: bash scripts/timing.sh [RUNS]     (default 5 runs per image)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
tool=build/cli/hough-ellipse
[ -x "$tool" ] || { echo "build first: $tool is missing" >&2; exit 1; }
for t in hyperfine python3 /usr/bin/time; do
  command -v "$t" >/dev/null || { echo "missing: $t (bash scripts/deps.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 data/make_samples.py "$work" bench_512 bench_512_noisy bench_1024x768 bench_1024x768_noisy \
  bench_nested_400 bench_nested10_400 bench_discs_384x303 bench_256_noisy bench_2048 bench_4096
images=(data/sample_three.pgm tests/data/e48_one.pgm tests/data/n64_mid.pgm
        "$work"/bench_512.pgm "$work"/bench_512_noisy.pgm
        "$work"/bench_1024x768.pgm "$work"/bench_1024x768_noisy.pgm
        "$work"/bench_nested_400.pgm "$work"/bench_nested10_400.pgm "$work"/bench_discs_384x303.pgm
        "$work"/bench_256_noisy.pgm "$work"/bench_2048.pgm "$work"/bench_4096.pgm)
all=$(python3 -c 'import os; print(len(os.sched_getaffinity(0)))')
counts=(1 2 4)
[ "$all" -gt 4 ] && counts+=("$all")

echo "cores usable: $all"
printf '%-24s %7s %10s %10s %10s %9s %9s %8s\n' image threads "wall(ms)" "+-(ms)" "peak(MB)" edges trials ellipses
for img in "${images[@]}"; do
  name=$(basename "$img" .pgm)
  for n in "${counts[@]}"; do
    out="$work/$name.out.pgm" json="$work/$name.json"
    hyperfine -N -w 1 -r "$runs" --export-json "$work/$name.hf.json" \
      "$tool --threads $n --json $json $img $out" >/dev/null 2>&1
    /usr/bin/time -v "$tool" --threads "$n" "$img" "$out" 2>"$work/$name.time" >/dev/null
    python3 - "$work/$name.hf.json" "$work/$name.time" "$json" "$name" "$n" <<'PY'
import json, re, sys
hf = json.load(open(sys.argv[1]))["results"][0]
rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", open(sys.argv[2]).read()).group(1))
t = json.load(open(sys.argv[3]))
print("%-24s %7s %10.1f %10.1f %10.1f %9d %9d %8d" % (sys.argv[4], sys.argv[5], hf["mean"] * 1e3,
      hf["stddev"] * 1e3, rss / 1024.0, t["nbcont"], t["trials"], len(t["ellipses"])))
PY
  done
done
