#!/usr/bin/env python3
"""What --verify costs: the whole-process wall time of the verified run over
the standard run's, on every scene of bench/scenes.py, the noisy 256x256
scene and the 24 discs of data/make_samples.py, and the coin photograph of
bench/coins_scene.py (when numpy is there).

Each scene is run RUNS times in each mode, a standard run followed by a
verified one, pinned to CORES (taskset) with --threads THREADS; the table
gives the medians and their ratio, and the machine's load before and after.

Usage: python3 bench/verify_cost.py [TOOL] [--runs 5] [--threads 1]
                                    [--cores 2] [--markdown] [--only NAME]...
       (TOOL defaults to build/cli/hough-ellipse)
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import scenes  # noqa: E402
from bench_args import take  # noqa: E402


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def images(work, only):
    out = []
    for name, *_ in scenes.SCENES:
        if not only or name in only:
            out.append((name, scenes.make(work, name)[0]))
    extra = ["bench_256_noisy", "bench_discs_384x303"]
    extra = [n for n in extra if not only or n in only]
    if extra:
        subprocess.run([sys.executable, os.path.join(here, "..", "data", "make_samples.py"), work] + extra, check=True)
        out += [(n, os.path.join(work, n + ".pgm")) for n in extra]
    if not only or "coins_photo" in only:
        # numpy may be in the system's Python only
        for py in dict.fromkeys([sys.executable, "/usr/bin/python3"]):
            done = subprocess.run([py, os.path.join(here, "coins_scene.py"), os.path.join(work, "coins_photo")],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
            if done.returncode == 0:
                out.append(("coins_photo", os.path.join(work, "coins_photo.pgm")))
                break
        else:
            print("coins_photo skipped: bench/coins_scene.py needs numpy", file=sys.stderr)
    return out


def one(tool, cores, threads, image, out, extra):
    start = time.monotonic()
    done = subprocess.run(["taskset", "-c", cores, tool, "--threads", str(threads)] + extra + [image, out],
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=False)
    wall = time.monotonic() - start
    if done.returncode != 0:
        sys.exit("%s failed on %s: %s" % (tool, image, done.stderr.decode(errors="replace")))
    return wall


def main():
    args = sys.argv[1:]
    runs = int(take(args, "--runs", "5"))
    threads = int(take(args, "--threads", "1"))
    cores = take(args, "--cores", "2")
    only = take(args, "--only", many=True)
    markdown = "--markdown" in args
    args = [a for a in args if a != "--markdown"]
    tool = args[0] if args else "build/cli/hough-ellipse"
    work = tempfile.mkdtemp(prefix="vcost-")
    rows = []
    before = load()
    for name, image in images(work, only):
        out = os.path.join(work, name + ".out.pgm")
        std, ver = [], []
        for _ in range(runs):
            std.append(one(tool, cores, threads, image, out, []))
            ver.append(one(tool, cores, threads, image, out, ["--verify"]))
        ms, mv = statistics.median(std), statistics.median(ver)
        rows.append((name, ms, mv, mv / ms))
    after = load()
    head = ["scene", "standard s", "--verify s", "ratio"]
    lines = [head] + [[n, "%.3f" % s, "%.3f" % v, "%.2f" % r] for n, s, v, r in rows]
    widths = [max(len(l[i]) for l in lines) for i in range(len(head))]
    for k, l in enumerate(lines):
        if markdown:
            print("| " + " | ".join(l) + " |")
            if k == 0:
                print("|" + "---|" * len(head))
        else:
            print("  ".join(v.rjust(widths[i]) for i, v in enumerate(l)))
    worst = max(rows, key=lambda r: r[3])
    print("\n%d runs a mode, median; --threads %d pinned to cores %s; load before %s, after %s; worst %.2f (%s)" %
          (runs, threads, cores, before, after, worst[3], worst[0]))


if __name__ == "__main__":
    main()
