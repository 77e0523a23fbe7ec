#!/usr/bin/env python3
"""Scores hough-ellipse against ground truth, in the standard mode and with
--verify, on a small set of generated scenes with known ellipses.

Each scene is drawn from a fixed seed: filled ellipses of several grey levels
on a dark ground, with, by scene, noise, occluding bars, a concentric pair, a
textured ground, a circle, faint low-contrast outlines, or a crowd of ellipses
on a busy ground (about 20 % edge pixels at the default threshold).

A detection matches a true ellipse when its centre is within 5 pixels, both
semi-axes within 10 %, and its angle within 10 degrees (not compared when
the true ellipse is nearly a circle); matching is one-to-one, closest centres
first. The table gives precision, recall and F1 per scene and overall, and
the wall time of each run. The standard mode is scored on its bins' values,
the verified mode on its refined parameters.

A third run, --verify --sobel auto, shows what the automatic edge threshold
adds on the busy scenes.

Usage: python3 bench/score.py [TOOL] [--keep DIR] [--markdown]
       (TOOL defaults to build/cli/hough-ellipse)
Timings are whole-process wall times on a shared machine: noisy.
"""
import json
import math
import os
import random
import subprocess
import sys
import tempfile
import time

# The test of a pixel against an ellipse, as the bundled samples are drawn.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data"))
from make_samples import inside  # noqa: E402

# ---------------------------------------------------------------------------
# Scenes: (name, width, height, seed, builder). A builder returns the grey
# image as rows of floats and the true ellipses (xc, yc, a, b, angle degrees
# counter-clockwise on the image).


def blank(w, h, v):
    return [[float(v)] * w for _ in range(h)]


def paint(img, e, value):
    """Fills the ellipse e with value, visiting only its bounding box."""
    h, w = len(img), len(img[0])
    xc, yc, a, _, _ = e
    for r in range(max(0, int(yc - a) - 1), min(h, int(yc + a) + 2)):
        row = img[r]
        for c in range(max(0, int(xc - a) - 1), min(w, int(xc + a) + 2)):
            if inside(c, r, e):
                row[c] = float(value)


def bar(img, x1, y1, x2, y2, value):
    for r in range(y1, y2):
        for c in range(x1, x2):
            img[r][c] = float(value)


def add_noise(img, rng, sigma):
    for row in img:
        for c in range(len(row)):
            row[c] += rng.gauss(0.0, sigma)


def texture(img, rng, cell, amplitude):
    """Value noise: random levels on a grid of `cell` pixels, interpolated."""
    h, w = len(img), len(img[0])
    gw, gh = w // cell + 2, h // cell + 2
    grid = [[rng.uniform(-amplitude, amplitude) for _ in range(gw)] for _ in range(gh)]
    for r in range(h):
        gy, fy = divmod(r / cell, 1)
        gy = int(gy)
        for c in range(w):
            gx, fx = divmod(c / cell, 1)
            gx = int(gx)
            top = grid[gy][gx] * (1 - fx) + grid[gy][gx + 1] * fx
            bottom = grid[gy + 1][gx] * (1 - fx) + grid[gy + 1][gx + 1] * fx
            img[r][c] += top * (1 - fy) + bottom * fy


def random_ellipses(rng, w, h, n, amin, amax, margin=4, gap=3, tries=4000):
    """n ellipses inside the image, their bounding circles apart."""
    out = []
    for _ in range(tries):
        if len(out) == n:
            break
        a = rng.uniform(amin, amax)
        b = a * rng.uniform(0.45, 1.0)
        xc = rng.uniform(a + margin, w - a - margin)
        yc = rng.uniform(a + margin, h - a - margin)
        if all(math.hypot(xc - e[0], yc - e[1]) > a + e[2] + gap for e in out):
            out.append((round(xc, 1), round(yc, 1), round(a, 1), round(b, 1), round(rng.uniform(-90, 90), 1)))
    return out


def scene_several(rng, w, h):
    img = blank(w, h, 40)
    ells = random_ellipses(rng, w, h, 5, 18, 50)
    for e in ells:
        paint(img, e, rng.choice([150, 190, 230]))
    return img, ells


def scene_noise(rng, w, h):
    img, ells = scene_several(rng, w, h)
    add_noise(img, rng, 12)
    return img, ells


def scene_occlusion(rng, w, h):
    img, ells = scene_several(rng, w, h)
    # a bar of the ground's level over the top of each ellipse, hiding a
    # sixth of its outline or so
    for xc, yc, a, b, _ in ells:
        x1 = int(xc - a / 3)
        bar(img, max(0, x1), max(0, int(yc - a - 2)), min(w, x1 + int(2 * a / 3) + 1), max(0, int(yc - a / 3)), 40)
    add_noise(img, rng, 8)
    return img, ells


def scene_concentric(rng, w, h):
    img = blank(w, h, 40)
    iris = (w * 0.4, h * 0.5, 70, 60, 10)
    pupil = (w * 0.4 + 1, h * 0.5, 30, 27, 10)
    other = (w * 0.82, h * 0.35, 30, 16, -50)
    paint(img, iris, 150)
    paint(img, pupil, 230)
    paint(img, other, 200)
    add_noise(img, rng, 8)
    return img, [iris, pupil, other]


def scene_texture(rng, w, h):
    img = blank(w, h, 90)
    texture(img, rng, 6, 45)
    ells = random_ellipses(rng, w, h, 4, 20, 55)
    for e in ells:
        paint(img, e, rng.choice([10, 230]))
    return img, ells


def scene_circle(rng, w, h):
    img = blank(w, h, 40)
    ells = [(w * 0.35, h * 0.5, 50, 50, 0), (w * 0.78, h * 0.45, 35, 20, 35)]
    for e in ells:
        paint(img, e, 200)
    add_noise(img, rng, 6)
    return img, ells


def low_contrast(rng, w, h, contrasts, sigma):
    """Four ellipses a little brighter or darker than a mid-grey ground."""
    img = blank(w, h, 100)
    ells = random_ellipses(rng, w, h, 4, 20, 50)
    for e in ells:
        paint(img, e, 100 + rng.choice([-1, 1]) * rng.choice(contrasts))
    add_noise(img, rng, sigma)
    return img, ells


def scene_faint(rng, w, h):
    # contrasts of 40 to 60 grey levels: Sobel magnitudes about 160 to 240
    # across the outline, nearer the threshold once noise is added
    return low_contrast(rng, w, h, [40, 50, 60], 6)


def scene_fainter(rng, w, h):
    # contrasts of 25 to 35: magnitudes about 100 to 140, at the threshold
    return low_contrast(rng, w, h, [25, 30, 35], 5)


def scene_crowd(rng, w, h):
    img = blank(w, h, 100)
    texture(img, rng, 4, 40)
    ells = random_ellipses(rng, w, h, 14, 12, 45)
    for e in ells:
        paint(img, e, rng.choice([0, 20, 210, 255]))
    add_noise(img, rng, 8)
    return img, ells


SCENES = [
    ("several", 320, 240, 11, scene_several),
    ("noise", 320, 240, 12, scene_noise),
    ("occlusion", 320, 240, 13, scene_occlusion),
    ("concentric", 320, 240, 14, scene_concentric),
    ("texture", 320, 240, 15, scene_texture),
    ("circle", 320, 240, 16, scene_circle),
    ("faint", 320, 240, 17, scene_faint),
    ("fainter", 320, 240, 19, scene_fainter),
    ("crowd", 400, 400, 18, scene_crowd),
]


def write_pgm(path, img):
    h, w = len(img), len(img[0])
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (w, h))
        f.write(bytes(max(0, min(255, int(round(v)))) for row in img for v in row))


# ---------------------------------------------------------------------------
# Matching.

# The bins' angles are degrees made with 3.14 for pi.
BIN_TO_DEGREES = 3.14 / math.pi


def angle_gap(u, v):
    d = abs(u - v) % 180.0
    return min(d, 180.0 - d)


def matches(t, f):
    xc, yc, a, b, angle = t
    fx, fy, fa, fb, fang = f
    if math.hypot(fx - xc, fy - yc) > 5:
        return False
    if abs(fa - a) > 0.1 * a or abs(fb - b) > 0.1 * b:
        return False
    return b / a > 0.9 or angle_gap(fang, angle) <= 10


def score(truth, found):
    pairs = sorted((math.hypot(t[0] - f[0], t[1] - f[1]), i, j)
                   for i, t in enumerate(truth) for j, f in enumerate(found) if matches(t, f))
    used_t, used_f = set(), set()
    error = 0.0
    for d, i, j in pairs:
        if i not in used_t and j not in used_f:
            used_t.add(i)
            used_f.add(j)
            error += d
    return len(used_t), len(found), len(truth), error


def prf(tp, nfound, ntruth):
    p = tp / nfound if nfound else (1.0 if ntruth == 0 else 0.0)
    r = tp / ntruth if ntruth else 1.0
    f1 = 2 * p * r / (p + r) if p + r else 0.0
    return p, r, f1


def detections(summary, verified):
    out = []
    for e in summary["ellipses"]:
        if verified:
            v = e["refined"]
            out.append((v["centre_column"], v["centre_row"], v["semi_major"], v["semi_minor"], v["angle"]))
        else:
            v = e["bin"]
            out.append((v["centre_column"], v["centre_row"], v["semi_major"], v["semi_minor"],
                        v["angle"] * BIN_TO_DEGREES))
    return out


MODES = [("standard", []), ("--verify", ["--verify"]), ("--verify --sobel auto", ["--verify", "--sobel", "auto"])]


def run(tool, image, work, name, extra):
    js = os.path.join(work, name + ".json")
    start = time.monotonic()
    done = subprocess.run([tool, "--json", js] + extra + [image, os.path.join(work, name + ".out.pgm")],
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=False)
    wall = time.monotonic() - start
    if done.returncode != 0:
        sys.exit("%s failed on %s: %s" % (tool, image, done.stderr.decode(errors="replace")))
    with open(js) as f:
        return json.load(f), wall


def main():
    args = sys.argv[1:]
    markdown = "--markdown" in args
    keep = None
    if "--keep" in args:
        keep = args[args.index("--keep") + 1]
        del args[args.index("--keep"):args.index("--keep") + 2]
    args = [a for a in args if a != "--markdown"]
    tool = args[0] if args else "build/cli/hough-ellipse"
    work = keep or tempfile.mkdtemp(prefix="score-")
    os.makedirs(work, exist_ok=True)

    rows, totals = [], {m: [0, 0, 0, 0.0, 0.0] for m, _ in MODES}
    for name, w, h, seed, build in SCENES:
        rng = random.Random(seed)
        img, truth = build(rng, w, h)
        path = os.path.join(work, name + ".pgm")
        write_pgm(path, img)
        with open(os.path.join(work, name + ".ellipses"), "w") as f:
            f.write("# centre_column centre_row semi_major semi_minor angle_degrees\n")
            for e in truth:
                f.write("%g %g %g %g %g\n" % e)
        row = [name, len(truth)]
        for mode, extra in MODES:
            summary, wall = run(tool, path, work, name + "." + mode.replace("-", "").replace(" ", "_"), extra)
            tp, nf, nt, error = score(truth, detections(summary, mode != "standard"))
            t = totals[mode]
            t[0] += tp
            t[1] += nf
            t[2] += nt
            t[3] += wall
            t[4] += error
            row += [tp, nf, prf(tp, nf, nt), wall]
            if mode == "standard":
                row.insert(2, 100.0 * summary["nbcont"] / (w * h))
        rows.append(row)

    head = ["scene", "true", "edges %"]
    for mode, _ in MODES:
        head += [mode + " found", "P", "R", "F1", "time s"]
    lines = [head]
    for r in rows:
        line = [r[0], str(r[1]), "%.1f" % r[2]]
        for k in range(len(MODES)):
            tp, nf, (p, rc, f1), wall = r[3 + 4 * k:7 + 4 * k]
            line += ["%d/%d" % (tp, nf), "%.2f" % p, "%.2f" % rc, "%.2f" % f1, "%.2f" % wall]
        lines.append(line)
    line = ["overall", str(totals[MODES[0][0]][2]), ""]
    for mode, _ in MODES:
        tp, nf, nt, wall, _ = totals[mode]
        p, rc, f1 = prf(tp, nf, nt)
        line += ["%d/%d" % (tp, nf), "%.2f" % p, "%.2f" % rc, "%.2f" % f1, "%.2f" % wall]
    lines.append(line)

    if markdown:
        print("| " + " | ".join(lines[0]) + " |")
        print("|" + "---|" * len(lines[0]))
        for line in lines[1:]:
            print("| " + " | ".join(line) + " |")
    else:
        widths = [max(len(l[i]) for l in lines) for i in range(len(lines[0]))]
        for line in lines:
            print("  ".join(v.rjust(widths[i]) for i, v in enumerate(line)))
    print("found: matched/reported. Mean centre error of the matches: " +
          ", ".join("%s %.2f px" % (m, totals[m][4] / totals[m][0] if totals[m][0] else float("nan")) for m, _ in MODES))
    if keep:
        print("Images and results in %s" % work)


if __name__ == "__main__":
    main()
