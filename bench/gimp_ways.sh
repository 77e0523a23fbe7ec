#!/usr/bin/env bash
# The detection's host transfers inside GIMP, each way libgimp 2.10 offers
# (bench/gimp/transfer_ways.cpp): one row call per row with a row of tiles
# cached (the plug-in's way), the same with every tile cached, one rectangle
# call, gimp_pixel_rgns_register tile by tile, GEGL buffers, the second
# write-back alone, and the rows merged without undo (what the undo costs). Each is one read and two write-backs of the whole image,
# through the shadow tiles, merged with undo and updated.
#
# One batch session of gimp-console-2.10 in a scratch profile: ROUNDS times,
# for each way, the image is loaded afresh and the call timed between two
# marks of the monotonic clock (the bench plug-in's "stamp"), less two marks
# in a row (what the marks cost); the median and the minimum over the rounds,
# then the steps of the last round as the bench plug-in timed them inside its
# process. With STRACE=1 (and strace installed) one more session per way
# counts the bench plug-in's read and write system calls: the messages of
# GIMP's tile protocol, whatever the way.
#
# Run after building into build/ (the bench plug-in is a target of bench/):
#   bash bench/gimp_ways.sh [IMAGE.pgm]     env: ROUNDS (5), STRACE (0)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${ROUNDS:-5}
bench_plugin=build/bench/gimp/vemo-bench-transfer
[ -x "$bench_plugin" ] || { echo "build first: $bench_plugin is missing" >&2; exit 1; }
command -v gimp-console-2.10 >/dev/null || { echo "missing: gimp-console-2.10" >&2; exit 1; }

source bench/gimp_profile.sh "$@"
"${envs[@]}" scripts/install-user.sh "$bench_plugin" >/dev/null
gimp=(gimp-console-2.10 --no-interface --new-instance --no-data --no-fonts --no-splash
      --batch-interpreter plug-in-script-fu-eval)
# The first start in a fresh profile queries every plug-in.
"${envs[@]}" "${gimp[@]}" -b '(gimp-quit 0)' </dev/null >/dev/null 2>&1

names=("marks only" "rows" "rect" "tiles" "gegl" "last write only" "rows, all cached" "rows, merged without undo")
methods=(none 1 2 3 4 5 6 7)
load="(let* ((img (car (gimp-file-load RUN-NONINTERACTIVE \"$image\" \"$image\")))
             (drw (car (gimp-image-get-active-drawable img))))"
call() { [ "$1" = none ] && echo "#t" || echo "(vemo-bench-transfer RUN-NONINTERACTIVE img drw $1)"; }
{
  echo "(define (between work) $load"
  echo '  (vemo-bench-transfer RUN-NONINTERACTIVE img drw 0) (work img drw)'
  echo '  (vemo-bench-transfer RUN-NONINTERACTIVE img drw 0) (gimp-image-delete img)))'
  echo "(let loop ((i 0)) (if (< i $rounds) (begin"
  for m in "${methods[@]}"; do echo "  (between (lambda (img drw) $(call "$m")))"; done
  echo '  (loop (+ i 1)))))'
} >"$work/batch.scm"

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "image: $image; $rounds rounds"
"${envs[@]}" "${gimp[@]}" -b "(load \"$work/batch.scm\")" -b '(gimp-quit 0)' \
  </dev/null >"$work/out.txt" 2>"$work/err.txt"
grep -q "batch command executed successfully" "$work/err.txt" || { cat "$work/err.txt" >&2; exit 1; }
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$work/err.txt" "$rounds" "${names[@]}" <<'PY'
import statistics, sys
lines = open(sys.argv[1]).read().splitlines()
rounds, names = int(sys.argv[2]), sys.argv[3:]
stamps = [float(l.split()[1]) for l in lines if l.startswith("stamp ")]
gaps = [stamps[2 * i + 1] - stamps[2 * i] for i in range(len(stamps) // 2)]
print("whole call, less the marks (s):      median      min")
for k, n in enumerate(names):
    v = [gaps[r * len(names) + k] - (gaps[r * len(names)] if k else 0) for r in range(rounds)]
    print("  %-30s %8.3f %8.3f" % (n, statistics.median(v), min(v)))
blocks, cur = [], []
for l in lines:
    if l.startswith("step "):
        cur.append(l[5:])
        if l.startswith("step total"):
            blocks.append(cur)
            cur = []
print("steps inside the bench plug-in, last round (s, calls):")
for n, b in zip(names[1:], blocks[-(len(names) - 1):]):
    print("  " + n + ": " + "; ".join(" ".join(x.split()) for x in b))
PY

if [ "${STRACE:-0}" = 1 ] && command -v strace >/dev/null; then
  echo "system calls of the bench plug-in's process, one call each way (read / write):"
  for k in 1 2 3 4 5 6 7; do
    m=${methods[$k]}
    rm -rf "$work/st" && mkdir "$work/st"
    "${envs[@]}" strace -f -ff -e trace=read,write -o "$work/st/t" "${gimp[@]}" \
      -b "$load $(call "$m"))" -b '(gimp-quit 0)' </dev/null >/dev/null 2>&1 || true
    f=$(grep -l 'write(2, "step total' "$work"/st/t.* | head -n 1)
    printf '  %-30s %6d / %6d\n' "${names[$k]}" "$(grep -c '^read(' "$f")" "$(grep -c '^write(' "$f")"
  done
fi
