#!/usr/bin/env bash
# The plug-in inside GIMP against the command line, and against the floor
# of its transfers, on one grey image (by default a generated 3000 x 3000
# scene of four ellipses):
#
# - batch sessions of gimp-console, each K times: the image loaded, then a
#   non-interactive call of vemo-hough-ellipse timed by Script-Fu's clock;
#   the same for hough-bench-floor (bench/gimp_floor.c: the same read and
#   two writes, nothing else); GIMP's start and quit, and the image load,
#   stay outside the figures;
# - inside the plug-in, with HOUGH_GIMP_TIMING set, the host's own timing of
#   each transfer (read, each write's rows, flush, shadow merge with its undo
#   step, update), averaged over the calls;
# - hough-ellipse on the same file (whole process).
#
# Run after building into build/ (RelWithDebInfo):
#   bash bench/gimp_timing.sh [IMAGE.pgm] [K] [SESSIONS]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
k=${2:-3}
rounds=${3:-2}
plugin=build/plugin/vemo-hough-ellipse
cli=build/cli/hough-ellipse
for f in "$plugin" "$cli"; do [ -x "$f" ] || { echo "build first: $f is missing" >&2; exit 1; }; done

source bench/gimp_profile.sh "$@"
"${envs[@]}" scripts/install-user.sh "$plugin" >/dev/null
floor_dir=$profile/config/GIMP/2.10/plug-ins/hough-bench-floor
mkdir -p "$floor_dir"
# shellcheck disable=SC2046
gcc -O2 -std=c11 -Wno-deprecated-declarations -o "$floor_dir/hough-bench-floor" bench/gimp_floor.c $(pkg-config --cflags --libs gimp-2.0)

# One session: K rounds of three loads, each load followed by a call of the
# plug-in, of the floor, or nothing; Script-Fu's own clock times each call
# (GIMP's start and quit, and the load, stay outside), into times.txt.
session() {
  local scm=$work/batch.scm
  cat >"$scm" <<SCM
(define out (open-output-file "$work/times.txt"))
(define (now) (let ((t (gettimeofday))) (+ (car t) (/ (cadr t) 1000000.0))))
(define (timed name f)
  (let* ((img (car (gimp-file-load RUN-NONINTERACTIVE "$image" "$image")))
         (drw (car (gimp-image-get-active-drawable img)))
         (t0 (now)))
    (f img drw)
    (write (list name (- (now) t0)) out)
    (newline out)
    (gimp-image-delete img)))
(define (rounds n)
  (if (> n 0)
      (begin
        (timed 'plugin (lambda (img drw) (vemo-hough-ellipse RUN-NONINTERACTIVE img drw 100 5)))
        (timed 'floor (lambda (img drw) (hough-bench-floor RUN-NONINTERACTIVE img drw)))
        (timed 'none (lambda (img drw) #t))
        (rounds (- n 1)))))
(rounds $k)
(close-output-port out)
SCM
  "${envs[@]}" HOUGH_GIMP_TIMING=1 gimp-console-2.10 --no-interface --new-instance --no-data --no-fonts --no-splash \
    --batch-interpreter plug-in-script-fu-eval -b "(load \"$scm\")" -b '(gimp-quit 0)' \
    >"$work/out.txt" 2>"$work/err.txt" </dev/null
  grep -q "batch command executed successfully" "$work/err.txt" || { cat "$work/err.txt" >&2; exit 1; }
  cat "$work/times.txt" >>"$work/all_times.txt"
  grep "host timing" "$work/err.txt" >>"$work/host.txt" || true
}

: >"$work/host.txt"
: >"$work/all_times.txt"
for ((r = 0; r < rounds; ++r)); do session; done
cli_times=()
for ((r = 0; r < rounds * k; ++r)); do
  t0=$(date +%s.%N)
  "$cli" "$image" "$work/cli.pgm" 2>/dev/null
  t1=$(date +%s.%N)
  cli_times+=("$(python3 -c "print($t1 - $t0)")")
done

python3 - "$work/all_times.txt" "$work/host.txt" "${cli_times[*]}" <<'PY'
import re, statistics, sys
calls = {}
for line in open(sys.argv[1]):
    name, t = line.strip("()\n").split()
    calls.setdefault(name, []).append(float(t))
host = open(sys.argv[2]).read().splitlines()
cli = [float(x) for x in sys.argv[3].split()]
show = lambda label, v: print("%-34s %.3f / %.3f s (%d)" % (label, min(v), statistics.median(v), len(v)))
show("plug-in call (min / median):", calls["plugin"])
show("floor call:", calls["floor"])
show("empty call:", calls["none"])
show("command line, whole process:", cli)
sums = {}
for line in host:
    for name, v in re.findall(r" ([a-z ]+[0-9]?) ([0-9.]+);", line):
        sums.setdefault(name.strip(), []).append(float(v))
if sums:
    print("inside the plug-in (ms, median of %d calls):" % len(host))
    for name, v in sums.items():
        print("  %-16s %8.1f" % (name, statistics.median(v)))
PY
