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
}

BACKGROUND, FOREGROUND = 40, 200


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


def main():
    outdir = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    names = sys.argv[2:] or ["sample_three"]
    for seed, (name, (w, h, sigma, ell)) in enumerate(SAMPLES.items(), start=1):
        if name not in names:
            continue
        if isinstance(ell, str):
            ell = SAMPLES[ell][3]
        with open(os.path.join(outdir, name + ".pgm"), "wb") as f:
            f.write(b"P5\n%d %d\n255\n" % (w, h))
            f.write(render(w, h, sigma, ell, seed))
        with open(os.path.join(outdir, name + ".ellipses"), "w") as f:
            f.write("# centre_column centre_row semi_major semi_minor angle_degrees\n")
            for e in ell:
                f.write("%d %d %d %d %d\n" % e)


if __name__ == "__main__":
    main()
