#!/usr/bin/env python3
"""Draws the scoring scenes: grey images with known ellipses, each from a
fixed seed, so that every run of the scoring script sees the same pixels.

Ellipses are (centre column, centre row, semi-major, semi-minor, angle in
degrees counter-clockwise on the image). A scene is (name, kind, width,
height, seed, builder); the builder returns the grey image as rows of floats
and the true ellipses. Kinds group scenes for the per-kind table.

Usage: python3 bench/scenes.py DIR   writes every scene as DIR/<name>.pgm and
                                     its ellipses as DIR/<name>.ellipses
"""
import math
import os
import random
import sys

# The test of a pixel against an ellipse, as the bundled samples are drawn.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data"))
from make_samples import inside  # noqa: E402


def blank(w, h, v):
    return [[float(v)] * w for _ in range(h)]


def grown(e, d):
    """The ellipse e with both semi-axes d pixels longer (d may be negative)."""
    xc, yc, a, b, t = e
    return (xc, yc, a + d, b + d, t)


def paint(img, e, value, test=inside):
    """Sets value where test(c, r, e) holds, visiting only e's bounding box."""
    h, w = len(img), len(img[0])
    xc, yc, a, _, _ = e
    for r in range(max(0, int(yc - a) - 3), min(h, int(yc + a) + 4)):
        row = img[r]
        for c in range(max(0, int(xc - a) - 3), min(w, int(xc + a) + 4)):
            if test(c, r, e):
                row[c] = float(value)


def outline(img, e, thickness, value):
    """The curve of e drawn as a band `thickness` pixels wide round it."""
    half = thickness / 2.0
    outer, inner = grown(e, half), grown(e, -half)
    paint(img, outer, value, lambda c, r, _: inside(c, r, outer) and not inside(c, r, inner))


def bar(img, x1, y1, x2, y2, value):
    h, w = len(img), len(img[0])
    for r in range(max(0, int(y1)), min(h, int(y2))):
        for c in range(max(0, int(x1)), min(w, int(x2))):
            img[r][c] = float(value)


def line(img, x1, y1, x2, y2, width, value):
    """A straight stroke `width` pixels wide."""
    h, w = len(img), len(img[0])
    dx, dy = x2 - x1, y2 - y1
    length = math.hypot(dx, dy)
    for r in range(max(0, int(min(y1, y2) - width) - 1), min(h, int(max(y1, y2) + width) + 2)):
        for c in range(max(0, int(min(x1, x2) - width) - 1), min(w, int(max(x1, x2) + width) + 2)):
            t = ((c - x1) * dx + (r - y1) * dy) / (length * length)
            if 0 <= t <= 1 and abs((c - x1) * dy - (r - y1) * dx) / length <= width / 2.0:
                img[r][c] = float(value)


def add_noise(img, rng, sigma):
    for row in img:
        for c in range(len(row)):
            row[c] += rng.gauss(0.0, sigma)


def blur(img, sigma):
    """Separable Gaussian blur, edges clamped."""
    rad = int(math.ceil(3 * sigma))
    k = [math.exp(-0.5 * (i / sigma) ** 2) for i in range(-rad, rad + 1)]
    s = sum(k)
    k = [v / s for v in k]
    h, w = len(img), len(img[0])
    tmp = [[sum(k[j] * row[min(w - 1, max(0, c + j - rad))] for j in range(len(k))) for c in range(w)] for row in img]
    return [[sum(k[j] * tmp[min(h - 1, max(0, r + j - rad))][c] for j in range(len(k))) for c in range(w)]
            for r in range(h)]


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


def random_ellipses(rng, w, h, n, amin, amax, margin=4, gap=3, tries=4000, ratio=(0.45, 1.0)):
    """n ellipses inside the image, their bounding circles apart."""
    out = []
    for _ in range(tries):
        if len(out) == n:
            break
        a = rng.uniform(amin, amax)
        b = a * rng.uniform(*ratio)
        xc = rng.uniform(a + margin, w - a - margin)
        yc = rng.uniform(a + margin, h - a - margin)
        if all(math.hypot(xc - e[0], yc - e[1]) > a + e[2] + gap for e in out):
            out.append((round(xc, 1), round(yc, 1), round(a, 1), round(b, 1), round(rng.uniform(-90, 90), 1)))
    return out


def curve_point(e, t):
    xc, yc, a, b, ang = e
    th = math.radians(ang)
    u, v = a * math.cos(t), b * math.sin(t)
    return xc + u * math.cos(th) - v * math.sin(th), yc - (u * math.sin(th) + v * math.cos(th))


# ---------------------------------------------------------------------------
# The scenes the detector has been scored on from the start.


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


def scene_concentric_drawn(rng, w, h):
    # the same kind, its geometry drawn from the seed: a ring round a disc,
    # their outlines 8 to 30 px apart, and a lone ellipse
    img = blank(w, h, 40)
    a = rng.uniform(55, 75)
    outer = (round(w * rng.uniform(0.3, 0.4), 1), round(h * rng.uniform(0.45, 0.55), 1), round(a, 1),
             round(a * rng.uniform(0.75, 0.95), 1), round(rng.uniform(-90, 90), 1))
    gap = rng.uniform(8, 30)
    inner = (round(outer[0] + rng.uniform(-2, 2), 1), outer[1], round(outer[2] - gap, 1),
             round(outer[3] - gap * rng.uniform(0.8, 1.0), 1), outer[4])
    other = (round(w * 0.82, 1), round(h * rng.uniform(0.3, 0.7), 1), round(rng.uniform(22, 32), 1),
             round(rng.uniform(14, 20), 1), round(rng.uniform(-90, 90), 1))
    paint(img, outer, rng.choice([150, 180]))
    paint(img, inner, rng.choice([90, 230]))
    paint(img, other, 200)
    add_noise(img, rng, 8)
    return img, [outer, inner, other]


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


def scene_circle_drawn(rng, w, h):
    # a circle and an ellipse, sizes and places drawn from the seed
    img = blank(w, h, 40)
    r = round(rng.uniform(35, 60), 1)
    a = round(rng.uniform(25, 40), 1)
    ells = [(round(w * 0.35, 1), round(h * rng.uniform(0.4, 0.6), 1), r, r, 0),
            (round(w * 0.8, 1), round(h * rng.uniform(0.35, 0.65), 1), a, round(a * rng.uniform(0.5, 0.8), 1),
             round(rng.uniform(-90, 90), 1))]
    for e in ells:
        paint(img, e, rng.choice([160, 200]))
    add_noise(img, rng, 6)
    return img, ells


def low_contrast(rng, w, h, contrasts, sigma, n=4, amin=20, amax=50):
    """Ellipses a little brighter or darker than a mid-grey ground."""
    img = blank(w, h, 100)
    ells = random_ellipses(rng, w, h, n, amin, amax)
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


# ---------------------------------------------------------------------------
# Scenes of the kinds that fooled the verified mode.


def blurred(sigma):
    def build(rng, w, h):
        img, ells = scene_several(rng, w, h)
        img = blur(img, sigma)
        add_noise(img, rng, 2)
        return img, ells
    return build


def scene_thick(rng, w, h):
    # outlines drawn 4 px thick: the truth is their centre line
    img = blank(w, h, 40)
    ells = random_ellipses(rng, w, h, 6, 20, 55, gap=6)
    for e in ells:
        outline(img, e, 4, rng.choice([170, 210, 240]))
    add_noise(img, rng, 4)
    return img, ells


def scene_lines(rng, w, h):
    # no ellipse: straight strokes, a wall of bricks, rectangle outlines and
    # filled rectangles
    img = blank(w, h, 60)
    for row in range(3):  # bricks in the lower left
        y0 = h * 0.55 + row * 18
        shift = 12 if row % 2 else 0
        for k in range(5):
            x0 = 8 + shift + k * 26
            bar(img, x0, y0, x0 + 22, y0 + 14, 170)
    for _ in range(4):
        x1, y1 = rng.uniform(0, w), rng.uniform(0, h * 0.5)
        ang = rng.uniform(0, math.pi)
        ln = rng.uniform(60, 180)
        line(img, x1, y1, x1 + ln * math.cos(ang), y1 + ln * math.sin(ang), rng.choice([1.5, 3, 5]), 200)
    for _ in range(3):  # rectangle outlines
        x1, y1 = rng.uniform(w * 0.5, w - 70), rng.uniform(h * 0.4, h - 50)
        x2, y2 = x1 + rng.uniform(30, 65), y1 + rng.uniform(20, 45)
        for (ax, ay, bx, by) in ((x1, y1, x2, y1), (x2, y1, x2, y2), (x2, y2, x1, y2), (x1, y2, x1, y1)):
            line(img, ax, ay, bx, by, 2, 220)
    bar(img, w * 0.05, h * 0.08, w * 0.3, h * 0.35, 140)  # a filled one
    add_noise(img, rng, 5)
    return img, []


def scene_bars(rng, w, h):
    # each ellipse partly hidden by bars of another grey: 40 to 70 % of its
    # outline left in view
    img = blank(w, h, 50)
    ells = random_ellipses(rng, w, h, 4, 25, 50, gap=10)
    for e in ells:
        paint(img, e, rng.choice([170, 210]))
    bars = []
    for e in ells:
        xc, yc, a, _, _ = e
        for _ in range(200):
            vertical = rng.random() < 0.5
            lo = rng.uniform(-a, a * 0.3)
            span = rng.uniform(a * 0.5, a * 1.4)
            if vertical:
                bx = (xc + lo, yc - a - 4, xc + lo + span, yc + a + 4)
            else:
                bx = (xc - a - 4, yc + lo, xc + a + 4, yc + lo + span)
            pts = [curve_point(e, 2 * math.pi * i / 360) for i in range(360)]
            seen = sum(1 for (x, y) in pts if not (bx[0] <= x < bx[2] and bx[1] <= y < bx[3])) / 360.0
            if 0.4 <= seen <= 0.7:
                bars.append(bx)
                break
    for bx in bars:
        bar(img, *bx, 110)
    add_noise(img, rng, 5)
    return img, ells


def scene_small(rng, w, h):
    # small ellipses: semi-minor axes 4 to 10 px
    img = blank(w, h, 40)
    out = []
    for _ in range(4000):
        if len(out) == 12:
            break
        b = rng.uniform(4, 10)
        a = b * rng.uniform(1.0, 1.8)
        xc, yc = rng.uniform(a + 5, w - a - 5), rng.uniform(a + 5, h - a - 5)
        if all(math.hypot(xc - e[0], yc - e[1]) > a + e[2] + 8 for e in out):
            out.append((round(xc, 1), round(yc, 1), round(a, 1), round(b, 1), round(rng.uniform(-90, 90), 1)))
    for e in out:
        paint(img, e, rng.choice([180, 220]))
    add_noise(img, rng, 4)
    return img, out


def scene_faintgrad(rng, w, h):
    # outlines whose Sobel gradient is 70 to 100 (4 x the contrast for a
    # step): below the usual threshold
    return low_contrast(rng, w, h, [18, 20, 22, 24], 1.5, n=5)


def scene_heavynoise(rng, w, h):
    img = blank(w, h, 50)
    ells = random_ellipses(rng, w, h, 4, 25, 60)
    for e in ells:
        paint(img, e, rng.choice([190, 220]))
    add_noise(img, rng, 22)
    return img, ells


def scene_nested(rng, w, h):
    # ten nested filled ellipses of low contrast, their centres drifting a little
    img = blank(w, h, 90)
    ells = []
    for k in range(10):
        a = 185 - 17 * k
        b = a * (0.7 + 0.02 * k)
        e = (round(w / 2 + rng.uniform(-3, 3), 1), round(h / 2 + rng.uniform(-3, 3), 1), a, round(b, 1),
             round(15 + rng.uniform(-4, 4), 1))
        ells.append(e)
        paint(img, e, 90 if k % 2 else 125)
    add_noise(img, rng, 3)
    return img, ells


def scene_noisyfaint(rng, w, h):
    # outlines of gradient 240 to 360 under noise whose own gradient is
    # about 60 (median): faint for a noisy picture
    return low_contrast(rng, w, h, [60, 75, 90], 15, n=5)


def scene_rings(rng, w, h):
    # pairs of concentric outlines of one side (a brighter disc in a ring),
    # 3 to 6 px apart: two ellipses each
    img = blank(w, h, 40)
    ells = []
    for e in random_ellipses(rng, w, h, 3, 28, 55, gap=8, ratio=(0.55, 0.95)):
        inner = grown(e, -round(rng.uniform(3, 6), 1))
        paint(img, e, rng.choice([110, 130]))
        paint(img, inner, rng.choice([200, 230]))
        ells += [e, inner]
    add_noise(img, rng, 4)
    return img, ells


def scene_coins(rng, w, h):
    # 24 discs, seen nearly from above, shaded, on a textured ground
    img = blank(w, h, 110)
    texture(img, rng, 5, 30)
    ells = random_ellipses(rng, w, h, 24, 17, 25, gap=4, tries=20000, ratio=(0.85, 1.0))
    for e in ells:
        base = rng.choice([175, 200, 225])
        xc, yc, a, _, _ = e
        for r in range(max(0, int(yc - a) - 1), min(h, int(yc + a) + 2)):
            for c in range(max(0, int(xc - a) - 1), min(w, int(xc + a) + 2)):
                if inside(c, r, e):
                    img[r][c] = base + 0.4 * (c - xc) - 0.3 * (r - yc)  # lit from the upper right
    add_noise(img, rng, 6)
    return img, ells


SCENES = [
    # name, kind, width, height, seed, builder
    ("several", "several", 320, 240, 11, scene_several),
    ("several2", "several", 320, 240, 41, scene_several),
    ("several3", "several", 320, 240, 61, scene_several),
    ("noise", "noise", 320, 240, 12, scene_noise),
    ("noise2", "noise", 320, 240, 42, scene_noise),
    ("noise3", "noise", 320, 240, 62, scene_noise),
    ("occlusion", "occlusion", 320, 240, 13, scene_occlusion),
    ("occlusion2", "occlusion", 320, 240, 43, scene_occlusion),
    ("occlusion3", "occlusion", 320, 240, 63, scene_occlusion),
    ("concentric", "concentric", 320, 240, 14, scene_concentric),
    ("concentric2", "concentric", 320, 240, 44, scene_concentric_drawn),
    ("concentric3", "concentric", 320, 240, 64, scene_concentric_drawn),
    ("texture", "texture", 320, 240, 15, scene_texture),
    ("texture2", "texture", 320, 240, 45, scene_texture),
    ("texture3", "texture", 320, 240, 65, scene_texture),
    ("circle", "circle", 320, 240, 16, scene_circle),
    ("circle2", "circle", 320, 240, 46, scene_circle_drawn),
    ("circle3", "circle", 320, 240, 66, scene_circle_drawn),
    ("faint", "faint", 320, 240, 17, scene_faint),
    ("faint2", "faint", 320, 240, 47, scene_faint),
    ("faint3", "faint", 320, 240, 67, scene_faint),
    ("fainter", "fainter", 320, 240, 19, scene_fainter),
    ("fainter2", "fainter", 320, 240, 49, scene_fainter),
    ("fainter3", "fainter", 320, 240, 69, scene_fainter),
    ("crowd", "crowd", 400, 400, 18, scene_crowd),
    ("crowd2", "crowd", 400, 400, 48, scene_crowd),
    ("crowd3", "crowd", 400, 400, 68, scene_crowd),
    ("blurred2", "blurred", 320, 240, 21, blurred(2.0)),
    ("blurred3", "blurred", 320, 240, 22, blurred(3.0)),
    ("blurred2b", "blurred", 320, 240, 51, blurred(2.0)),
    ("blurred25", "blurred", 320, 240, 52, blurred(2.5)),
    ("thick1", "thick", 320, 240, 23, scene_thick),
    ("thick2", "thick", 320, 240, 24, scene_thick),
    ("thick3", "thick", 320, 240, 53, scene_thick),
    ("lines1", "lines", 320, 240, 25, scene_lines),
    ("lines2", "lines", 320, 240, 26, scene_lines),
    ("lines3", "lines", 320, 240, 54, scene_lines),
    ("lines4", "lines", 320, 240, 55, scene_lines),
    ("bars1", "bars", 320, 240, 27, scene_bars),
    ("bars2", "bars", 320, 240, 28, scene_bars),
    ("bars3", "bars", 320, 240, 56, scene_bars),
    ("bars4", "bars", 320, 240, 57, scene_bars),
    ("small1", "small", 240, 180, 29, scene_small),
    ("small2", "small", 240, 180, 30, scene_small),
    ("small3", "small", 240, 180, 58, scene_small),
    ("faintgrad1", "faintgrad", 320, 240, 31, scene_faintgrad),
    ("faintgrad2", "faintgrad", 320, 240, 32, scene_faintgrad),
    ("faintgrad3", "faintgrad", 320, 240, 59, scene_faintgrad),
    ("heavynoise1", "heavynoise", 256, 256, 33, scene_heavynoise),
    ("heavynoise2", "heavynoise", 256, 256, 34, scene_heavynoise),
    ("heavynoise3", "heavynoise", 256, 256, 60, scene_heavynoise),
    ("nested", "nested", 400, 400, 35, scene_nested),
    ("nested2", "nested", 400, 400, 70, scene_nested),
    ("coins", "coins", 384, 303, 36, scene_coins),
    ("coins2", "coins", 384, 303, 71, scene_coins),
    # drawn after the verified stage's rules were set, to check them
    ("crowd4", "crowd", 400, 400, 81, scene_crowd),
    ("crowd5", "crowd", 400, 400, 82, scene_crowd),
    ("heavynoise4", "heavynoise", 256, 256, 83, scene_heavynoise),
    ("heavynoise5", "heavynoise", 256, 256, 84, scene_heavynoise),
    ("noise4", "noise", 320, 240, 85, scene_noise),
    ("texture4", "texture", 320, 240, 86, scene_texture),
    ("coins3", "coins", 384, 303, 87, scene_coins),
    ("bars5", "bars", 320, 240, 88, scene_bars),
    ("bars6", "bars", 320, 240, 92, scene_bars),
    ("bars7", "bars", 320, 240, 93, scene_bars),
    ("bars8", "bars", 320, 240, 94, scene_bars),
    ("bars9", "bars", 320, 240, 95, scene_bars),
    ("noisyfaint1", "noisyfaint", 320, 240, 89, scene_noisyfaint),
    ("noisyfaint2", "noisyfaint", 320, 240, 90, scene_noisyfaint),
    ("noisyfaint3", "noisyfaint", 320, 240, 91, scene_noisyfaint),
    ("rings1", "rings", 320, 240, 96, scene_rings),
    ("rings2", "rings", 320, 240, 97, scene_rings),
    ("rings3", "rings", 320, 240, 98, scene_rings),
]


def write_pgm(path, img):
    h, w = len(img), len(img[0])
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (w, h))
        f.write(bytes(max(0, min(255, int(round(v)))) for row in img for v in row))


def write_truth(path, ells):
    with open(path, "w") as f:
        f.write("# centre_column centre_row semi_major semi_minor angle_degrees\n")
        for e in ells:
            f.write("%g %g %g %g %g\n" % e)


def read_truth(path):
    with open(path) as f:
        return [tuple(float(v) for v in l.split()) for l in f if l.strip() and not l.startswith("#")]


def make(directory, name):
    """Writes scene `name` into directory unless it is there already; returns
    the image path and the true ellipses."""
    scene = next(s for s in SCENES if s[0] == name)
    image, truth = os.path.join(directory, name + ".pgm"), os.path.join(directory, name + ".ellipses")
    if not (os.path.exists(image) and os.path.exists(truth)):
        _, _, w, h, seed, build = scene
        img, ells = build(random.Random(seed), w, h)
        write_pgm(image + ".tmp", img)
        os.replace(image + ".tmp", image)
        write_truth(truth, ells)
    return image, read_truth(truth)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    os.makedirs(sys.argv[1], exist_ok=True)
    for s in SCENES:
        make(sys.argv[1], s[0])
