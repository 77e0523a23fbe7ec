#!/usr/bin/env python3
"""Scores hough-ellipse against ground truth, in the standard mode and with
--verify, on the generated scenes of bench/scenes.py (fixed seeds).

Two rules say when a detection matches a true ellipse, each one-to-one:
- overlap: the regions' intersection over union is at least 0.8, as
  ellipse-detection papers score; the regions are rasterised on rows a
  quarter of a pixel apart (each row's chord exact), best overlaps paired
  first;
- near: the centre within 5 pixels, both semi-axes within 10 % and the angle
  within 10 degrees (not compared when the true ellipse is nearly a circle),
  closest centres paired first (the rule of the first versions of this
  script).
The table gives, per kind of scene and overall, matched/reported, precision,
recall and F1 by the overlap rule, F1 by the near rule, and the wall time
(least of --repeat runs, one thread). A scene with no ellipse scores F1 1
when nothing is reported, 0 otherwise. The standard mode is scored on its
bins' values, the verified mode on its refined parameters.

Usage: python3 bench/score.py [TOOL] [--keep DIR] [--markdown] [--repeat N]
                              [--per-scene] [--jobs N] [--mode NAME=ARGS]...
       (TOOL defaults to build/cli/hough-ellipse; modes default to
       "standard=" and "--verify=--verify")
Timings are whole-process wall times on a shared machine: noisy (and more
so with --jobs N, which runs N scenes at once for a quicker score).
"""
import json
import math
import os
import shlex
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scenes  # noqa: E402
from bench_args import take  # noqa: E402

# ---------------------------------------------------------------------------
# Matching.

# The bins' angles are degrees made with 3.14 for pi.
BIN_TO_DEGREES = 3.14 / math.pi
ROW_STEP = 0.25
IOU_MIN = 0.8


def angle_gap(u, v):
    d = abs(u - v) % 180.0
    return min(d, 180.0 - d)


def near(t, f):
    xc, yc, a, b, angle = t
    fx, fy, fa, fb, fang = f
    if math.hypot(fx - xc, fy - yc) > 5:
        return False
    if abs(fa - a) > 0.1 * a or abs(fb - b) > 0.1 * b:
        return False
    return b / a > 0.9 or angle_gap(fang, angle) <= 10


def chord(e, y):
    """The columns where row y (image rows, down) crosses the ellipse e, or None."""
    xc, yc, a, b, ang = e
    t = math.radians(ang)
    c, s = math.cos(t), math.sin(t)
    dy = yc - y  # y up
    qa = c * c / (a * a) + s * s / (b * b)
    qb = 2 * dy * c * s * (1 / (a * a) - 1 / (b * b))
    qc = dy * dy * (s * s / (a * a) + c * c / (b * b)) - 1
    disc = qb * qb - 4 * qa * qc
    if disc <= 0:
        return None
    r = math.sqrt(disc)
    return xc + (-qb - r) / (2 * qa), xc + (-qb + r) / (2 * qa)


def extent(e):
    """Half the height of e's bounding box."""
    _, _, a, b, ang = e
    t = math.radians(ang)
    return math.sqrt((a * math.sin(t)) ** 2 + (b * math.cos(t)) ** 2)


def iou(u, v):
    if not (u[2] > 0 and u[3] > 0 and v[2] > 0 and v[3] > 0) or not all(map(math.isfinite, u + v)):
        return 0.0
    if math.hypot(u[0] - v[0], u[1] - v[1]) > max(u[2], v[2]) or min(u[2] * u[3], v[2] * v[3]) < 0.6 * max(
            u[2] * u[3], v[2] * v[3]):
        return 0.0  # cannot reach 0.8
    lo = min(u[1] - extent(u), v[1] - extent(v))
    hi = max(u[1] + extent(u), v[1] + extent(v))
    inter = area_u = area_v = 0.0
    y = math.floor(lo / ROW_STEP) * ROW_STEP + ROW_STEP / 2
    while y < hi:
        cu, cv = chord(u, y), chord(v, y)
        if cu:
            area_u += cu[1] - cu[0]
        if cv:
            area_v += cv[1] - cv[0]
        if cu and cv:
            inter += max(0.0, min(cu[1], cv[1]) - max(cu[0], cv[0]))
        y += ROW_STEP
    union = area_u + area_v - inter
    return inter / union if union > 0 else 0.0


def pair(truth, found, rule):
    """One-to-one matches by `rule`: the matched count and the centre errors."""
    if rule == "overlap":
        cand = [(-iou(t, f), i, j) for i, t in enumerate(truth) for j, f in enumerate(found)]
        cand = [c for c in cand if -c[0] >= IOU_MIN]
    else:
        cand = [(math.hypot(t[0] - f[0], t[1] - f[1]), i, j)
                for i, t in enumerate(truth) for j, f in enumerate(found) if near(t, f)]
    used_t, used_f, errors = set(), set(), []
    for _, i, j in sorted(cand):
        if i not in used_t and j not in used_f:
            used_t.add(i)
            used_f.add(j)
            errors.append(math.hypot(truth[i][0] - found[j][0], truth[i][1] - found[j][1]))
    return len(used_t), errors


def prf(tp, nfound, ntruth):
    p = tp / nfound if nfound else 1.0
    r = tp / ntruth if ntruth else 1.0
    if ntruth == 0:
        return p, r, 1.0 if nfound == 0 else 0.0
    f1 = 2 * p * r / (p + r) if p + r else 0.0
    return p, r, f1


def detections(summary):
    out = []
    for e in summary["ellipses"]:
        if "refined" in e:
            v = e["refined"]
            out.append((v["centre_column"], v["centre_row"], v["semi_major"], v["semi_minor"], v["angle"]))
        else:
            v = e["bin"] if "bin" in e else e
            out.append((v["centre_column"], v["centre_row"], v["semi_major"], v["semi_minor"],
                        v["angle"] * BIN_TO_DEGREES))
    return out


def run(tool, image, work, name, extra, repeat):
    js = os.path.join(work, name + ".json")
    best = None
    for _ in range(repeat):
        start = time.monotonic()
        done = subprocess.run([tool, "--threads", "1", "--json", js] + extra +
                              [image, os.path.join(work, name + ".out.pgm")],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=False)
        wall = time.monotonic() - start
        if done.returncode != 0:
            sys.exit("%s failed on %s: %s" % (tool, image, done.stderr.decode(errors="replace")))
        best = wall if best is None else min(best, wall)
    with open(js) as f:
        return json.load(f), best


def fmt_row(cells, markdown, widths=None):
    if markdown:
        return "| " + " | ".join(cells) + " |"
    return "  ".join(v.rjust(widths[i]) for i, v in enumerate(cells))


def table(lines, markdown):
    widths = [max(len(l[i]) for l in lines) for i in range(len(lines[0]))]
    out = [fmt_row(lines[0], markdown, widths)]
    if markdown:
        out.append("|" + "---|" * len(lines[0]))
    out += [fmt_row(l, markdown, widths) for l in lines[1:]]
    return "\n".join(out)


def main():
    args = sys.argv[1:]
    keep = take(args, "--keep")
    repeat = int(take(args, "--repeat", "1"))
    jobs = max(1, int(take(args, "--jobs", "1")))
    modes = [(m.split("=", 1)[0], shlex.split(m.split("=", 1)[1])) for m in take(args, "--mode", many=True)]
    modes = modes or [("standard", []), ("--verify", ["--verify"])]
    markdown = "--markdown" in args
    per_scene = "--per-scene" in args
    args = [a for a in args if a not in ("--markdown", "--per-scene")]
    tool = args[0] if args else "build/cli/hough-ellipse"
    work = keep or tempfile.mkdtemp(prefix="score-")
    os.makedirs(work, exist_ok=True)

    # per scene and mode: [tp overlap, reported, true, tp near, time, errors]
    def score_one(name):
        image, truth = scenes.make(work, name)
        out = {}
        for mode, extra in modes:
            tag = name + "." + "".join(ch for ch in mode if ch.isalnum())
            summary, wall = run(tool, image, work, tag, extra, repeat)
            found = detections(summary)
            tp, errors = pair(truth, found, "overlap")
            tpn, _ = pair(truth, found, "near")
            out[(name, mode)] = [tp, len(found), len(truth), tpn, wall, errors, summary]
        return out

    results = {}
    with ThreadPoolExecutor(jobs) as pool:
        for out in pool.map(score_one, [s[0] for s in scenes.SCENES]):
            results.update(out)

    def gather(names, mode):
        rs = [results[(n, mode)] for n in names]
        return [sum(r[k] for r in rs) for k in range(5)] + [[e for r in rs for e in r[5]]]

    head = ["kind", "scenes", "true"]
    for mode, _ in modes:
        head += [mode + " found", "P", "R", "F1", "F1 near", "time s"]
    groups = []
    if per_scene:
        groups += [(n, [n]) for n, *_ in scenes.SCENES]
    else:
        kinds = []
        for s in scenes.SCENES:
            if s[1] not in kinds:
                kinds.append(s[1])
        groups += [(k, [s[0] for s in scenes.SCENES if s[1] == k]) for k in kinds]
    groups.append(("overall", [s[0] for s in scenes.SCENES]))
    lines = [head]
    for label, names in groups:
        line = [label, str(len(names)), str(gather(names, modes[0][0])[2])]
        for mode, _ in modes:
            tp, nf, nt, tpn, wall, _ = gather(names, mode)
            p, r, f1 = prf(tp, nf, nt)
            _, _, f1n = prf(tpn, nf, nt)
            line += ["%d/%d" % (tp, nf), "%.2f" % p, "%.2f" % r, "%.2f" % f1, "%.2f" % f1n, "%.2f" % wall]
        lines.append(line)
    print(table(lines, markdown))
    notes = []
    for mode, _ in modes:
        errs = gather([s[0] for s in scenes.SCENES], mode)[5]
        notes.append("%s %.2f px" % (mode, sum(errs) / len(errs) if errs else float("nan")))
    print("\nfound: matched/reported (overlap rule). Mean centre error of the overlap matches: " + ", ".join(notes))
    if len(modes) > 1:
        base = modes[0][0]
        for mode, _ in modes[1:]:
            ratios = [(results[(s[0], mode)][4] / max(results[(s[0], base)][4], 1e-9), s[0]) for s in scenes.SCENES]
            worst = max(ratios)
            print("time %s / %s: worst %.2f (%s), median %.2f" %
                  (mode, base, worst[0], worst[1], sorted(r for r, _ in ratios)[len(ratios) // 2]))
    if keep:
        print("Images and results in %s" % work)


if __name__ == "__main__":
    main()
