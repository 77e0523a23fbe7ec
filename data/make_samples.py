#!/usr/bin/env python3
"""Writes the synthetic sample images of data/ and the parameters they were
drawn with.

Each image is a dark background with filled bright ellipses, optionally under
Gaussian noise drawn from a fixed seed, so the files are reproducible. The
parameters use the detector's own conventions: centre column and row (pixel
indices, top left origin), semi-major and semi-minor axes in pixels, and the
orientation of the major axis in degrees counted from the +x axis towards
the top of the image.

Usage: python3 data/make_samples.py [OUTPUT_DIR [NAME...]]
The default writes the bundled sample into data/; the larger benchmark
images are made on demand by scripts/timing.sh.
"""
import math
import os
import random
import sys

SAMPLES = {
    # name: (width, height, noise sigma, [(xc, yc, a, b, angle), ...])
    "sample_three": (200, 160, 0, [
        (55, 50, 30, 18, 20),
        (140, 60, 35, 22, -30),
        (100, 120, 40, 20, 80),
    ]),
    "bench_512": (512, 512, 0, [
        (130, 140, 80, 50, 15),
        (370, 130, 70, 45, -40),
        (140, 370, 90, 40, 70),
        (380, 380, 60, 55, 0),
    ]),
    "bench_512_noisy": (512, 512, 8, "bench_512"),
    "bench_1024x768": (1024, 768, 0, [
        (200, 200, 120, 70, 10),
        (520, 180, 100, 60, -35),
        (830, 220, 110, 80, 60),
        (250, 560, 130, 60, 100),
        (600, 540, 90, 90, 0),
        (870, 580, 100, 50, -70),
    ]),
    "bench_1024x768_noisy": (1024, 768, 8, "bench_1024x768"),
    "bench_256_noisy": (256, 256, 8, [
        (100, 110, 70, 40, 25),
        (165, 150, 60, 50, -20),
    ]),
}

# Scenes painted span by span, row after row: each ellipse in turn, in the
# grey level given beside it, over the ground and the ellipses before it (so
# rings appear where ellipses nest). Quick enough for the large images.
PAINTED = {
    # name: (width, height, [(xc, yc, a, b, angle, grey), ...])
    "bench_nested_400": (400, 400, [
        (200, 200, 180, 120, 15, 200),
        (200, 200, 150, 95, 15, 40),
        (200, 200, 120, 75, 15, 200),
        (200, 200, 90, 55, 15, 40),
        (200, 200, 60, 35, 15, 200),
    ]),
    "bench_2048": (2048, 2048, [
        (500, 500, 300, 180, 10, 200), (1500, 520, 320, 200, -30, 200),
        (520, 1500, 350, 150, 70, 200), (1500, 1500, 280, 260, 0, 200),
    ]),
    # Ten nested ellipses, each ring only 40 grey levels from the next.
    "bench_nested10_400": (400, 400, [
        (200, 200, 190 - 17 * k, 130 - 12 * k, 15, 130 if k % 2 == 0 else 90) for k in range(10)
    ]),
    "bench_3000": (3000, 3000, [
        (750, 750, 450, 270, 10, 200), (2250, 780, 480, 300, -30, 200),
        (780, 2250, 520, 220, 70, 200), (2250, 2250, 420, 390, 0, 200),
    ]),
    "bench_4096": (4096, 4096, [
        (1000, 1000, 600, 360, 10, 200), (3000, 1040, 640, 400, -30, 200),
        (1040, 3000, 700, 300, 70, 200), (3000, 3000, 560, 520, 0, 200),
        (2048, 2048, 300, 200, 45, 200), (2048, 2048, 150, 100, 45, 40),
    ]),
}

BACKGROUND, FOREGROUND = 40, 200

# Discs on a textured ground, like a photograph of coins on cloth: the
# ground a weave of two slow waves under noise, the discs of several sizes
# and greys, each with a little noise of its own.
TEXTURED = {
    # name: (width, height, noise sigma, [(xc, yc, radius, grey), ...])
    "bench_discs_384x303": (384, 303, 6, [
        (32 + 64 * (k % 6), 38 + 76 * (k // 6), 18 + (k * 7) % 9, 165 + (k * 13) % 60) for k in range(24)
    ]),
}


def inside(c, r, e):
    xc, yc, a, b, angle = e
    t = math.radians(angle)
    dx, dy = c - xc, yc - r  # y up
    u = dx * math.cos(t) + dy * math.sin(t)
    v = -dx * math.sin(t) + dy * math.cos(t)
    return (u / a) ** 2 + (v / b) ** 2 <= 1.0


def render(width, height, sigma, ellipses, seed):
    rng = random.Random(seed)
    out = bytearray()
    for r in range(height):
        for c in range(width):
            v = FOREGROUND if any(inside(c, r, e) for e in ellipses) else BACKGROUND
            if sigma:
                v += rng.gauss(0.0, sigma)
            out.append(max(0, min(255, int(round(v)))))
    return bytes(out)


def span(r, e):
    """The columns of row r inside ellipse e, as a range (maybe empty)."""
    xc, yc, a, b, angle = e[:5]
    t = math.radians(angle)
    c, s = math.cos(t), math.sin(t)
    dy = yc - r  # y up
    # (u/a)^2 + (v/b)^2 <= 1 with u = dx c + dy s, v = -dx s + dy c
    qa = (c / a) ** 2 + (s / b) ** 2
    qb = 2 * dy * c * s * (1 / a ** 2 - 1 / b ** 2)
    qc = dy ** 2 * ((s / a) ** 2 + (c / b) ** 2) - 1
    disc = qb * qb - 4 * qa * qc
    if disc < 0:
        return range(0)
    lo = (-qb - math.sqrt(disc)) / (2 * qa)
    hi = (-qb + math.sqrt(disc)) / (2 * qa)
    return range(math.ceil(xc + lo), math.floor(xc + hi) + 1)


def paint(width, height, ellipses):
    out = bytearray()
    for r in range(height):
        row = bytearray([BACKGROUND]) * width
        for e in ellipses:
            cols = span(r, e)
            c0, c1 = max(cols.start, 0), min(cols.stop, width)
            if c1 > c0:
                row[c0:c1] = bytes([e[5]]) * (c1 - c0)
        out += row
    return bytes(out)


def textured(width, height, sigma, discs, seed):
    rng = random.Random(seed)
    out = bytearray()
    for r in range(height):
        for c in range(width):
            v = 95 + 18 * math.sin(c / 3.1) * math.sin(r / 4.3) + 10 * math.sin((c + 2 * r) / 17.0)
            for xc, yc, rad, grey in discs:
                if (c - xc) ** 2 + (r - yc) ** 2 <= rad * rad:
                    v = grey
                    break
            v += rng.gauss(0.0, sigma)
            out.append(max(0, min(255, int(round(v)))))
    return bytes(out)


def write(outdir, name, w, h, pixels, ellipses):
    with open(os.path.join(outdir, name + ".pgm"), "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (w, h))
        f.write(pixels)
    with open(os.path.join(outdir, name + ".ellipses"), "w") as f:
        f.write("# centre_column centre_row semi_major semi_minor angle_degrees\n")
        for e in ellipses:
            f.write("%d %d %d %d %d\n" % tuple(e[:5]))


def main():
    outdir = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    names = sys.argv[2:] or ["sample_three"]
    for seed, (name, (w, h, sigma, ell)) in enumerate(SAMPLES.items(), start=1):
        if name not in names:
            continue
        if isinstance(ell, str):
            ell = SAMPLES[ell][3]
        write(outdir, name, w, h, render(w, h, sigma, ell, seed), ell)
    for name, (w, h, ell) in PAINTED.items():
        if name in names:
            write(outdir, name, w, h, paint(w, h, ell), ell)
    for seed, (name, (w, h, sigma, discs)) in enumerate(TEXTURED.items(), start=100):
        if name in names:
            ell = [(xc, yc, rad, rad, 0) for xc, yc, rad, _ in discs]
            write(outdir, name, w, h, textured(w, h, sigma, discs, seed), ell)

if __name__ == "__main__":
    main()
