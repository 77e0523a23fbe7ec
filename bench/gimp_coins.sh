#!/usr/bin/env bash
# Ellipses as Paths on the coin scene (bench/coins_scene.py) inside the real
# GIMP 2.10, called from Script-Fu as the host tests call it: per scene
# (grey and RGB, 384 x 303 and its enlargements) the dialog's defaults
# (automatic threshold, Verify on, coverage 0.5), Verify on at Sobel 100,
# and the plain detection at Sobel 100. A disc counts as found when an
# answer's centre lies within 15 % of its radius and both semi-axes within
# 20 %, one answer per disc.
#
# Run after building into build/:  bash bench/gimp_coins.sh
set -euo pipefail
cd "$(dirname "$0")/.."
plugin=build/plugin/vemo-hough-ellipse
[ -x "$plugin" ] || { echo "build first: $plugin is missing" >&2; exit 1; }
command -v gimp-console-2.10 >/dev/null || { echo "missing: gimp-console-2.10" >&2; exit 1; }

scratch=$(mktemp -d)
/usr/bin/python3 bench/coins_scene.py "$scratch/coins" --colour --scale 2 --scale 4
source bench/gimp_profile.sh "$scratch/coins.pgm"
trap 'rm -rf "$work" "$scratch"' EXIT
"${envs[@]}" scripts/install-user.sh "$plugin" >/dev/null

# name, procedure arguments after the drawable
settings=("defaults|100 5 TRUE TRUE 0.5 FALSE" "verify-sobel-100|100 5 TRUE FALSE 0.5 FALSE"
          "plain-sobel-100|100 5 FALSE FALSE 0.5 FALSE")
{
  echo "(define port (open-output-file \"$work/results.txt\"))"
  for scene in coins coins_x2 coins_x4; do
    for ext in pgm ppm; do
      file="$scratch/$scene.$ext"
      for s in "${settings[@]}"; do
        echo "(let* ((img (car (gimp-file-load RUN-NONINTERACTIVE \"$file\" \"$file\")))"
        echo "       (drw (car (gimp-image-get-active-drawable img))))"
        echo "  (write (list \"$scene.$ext\" \"${s%%|*}\" (vemo-hough-ellipse-paths2 RUN-NONINTERACTIVE img drw ${s#*|})) port)"
        echo "  (newline port)"
        echo "  (gimp-image-delete img))"
      done
    done
  done
  echo "(close-output-port port)"
} >"$work/batch.scm"

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
"${envs[@]}" gimp-console-2.10 --no-interface --new-instance --no-data --no-fonts --no-splash \
  --batch-interpreter plug-in-script-fu-eval -b "(load \"$work/batch.scm\")" -b '(gimp-quit 0)' \
  </dev/null >"$work/out.txt" 2>"$work/err.txt"
grep -q "batch command executed successfully" "$work/err.txt" || { cat "$work/err.txt" >&2; exit 1; }
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
/usr/bin/python3 - "$work/results.txt" "$scratch/coins.discs" <<'PY'
import math, re, sys
discs = [tuple(map(float, l.split())) for l in open(sys.argv[2])]
print("%-14s %-18s %s" % ("scene", "setting", "found of %d, answers, edge threshold used" % len(discs)))
for line in open(sys.argv[1]):
    m = re.match(r'\("([^"]+)" "([^"]+)" \((\d+) (\d+) #\(([^)]*)\) (-?\d+) (\d+)\)\)', line.strip())
    if not m:
        print("unreadable:", line.strip())
        continue
    scene, setting, count = m.group(1), m.group(2), int(m.group(3))
    values = [float(v) for v in m.group(5).split()]
    scale = 4 if "_x4" in scene else 2 if "_x2" in scene else 1
    free = set(range(len(discs)))
    found = 0
    for k in range(count):
        x, y, a, b = values[5 * k: 5 * k + 4]
        for i in sorted(free):
            dx, dy, r = (v * scale for v in discs[i])
            if math.hypot(x - dx, y - dy) <= 0.15 * r and abs(a - r) <= 0.2 * r and abs(b - r) <= 0.2 * r:
                free.discard(i)
                found += 1
                break
    print("%-14s %-18s %2d of %d, %2d answers, %s" % (scene, setting, found, len(discs), count, m.group(7)))
PY
