#!/usr/bin/env python3
"""A photograph-like scene of coins on a table, for trying the plug-in as a
user would: discs of several sizes with a rim, a relief and a shadow, on a
wood-like background under uneven light, softened by the lens and with
sensor noise. Writes the scene (binary PGM, or PPM with --colour), its
enlargements by whole factors, and the true discs (centre x, centre y,
radius per line, in the scene's pixels).

    bench/coins_scene.py OUT_PREFIX [--width 384 --height 303 --coins 24]
                         [--scale 2 --scale 4] [--colour] [--seed 7]
"""
import argparse

import numpy as np


def place_discs(rng, width, height, count):
    discs = []
    tries = 0
    while len(discs) < count and tries < 20000:
        tries += 1
        r = rng.uniform(13.0, 26.0) * max(width / 384.0, height / 303.0)
        x, y = rng.uniform(r + 4, width - r - 4), rng.uniform(r + 4, height - r - 4)
        if all((x - a) ** 2 + (y - b) ** 2 > (r + c + 5) ** 2 for a, b, c in discs):
            discs.append((x, y, r))
    if len(discs) < count:
        raise SystemExit(f"only {len(discs)} discs fit")
    return discs


def blur(img, sigma):
    radius = max(1, int(3 * sigma))
    k = np.exp(-0.5 * (np.arange(-radius, radius + 1) / sigma) ** 2)
    k /= k.sum()
    pad = np.pad(img, radius, mode="edge")
    rows = np.apply_along_axis(lambda v: np.convolve(v, k, mode="valid"), 1, pad)
    return np.apply_along_axis(lambda v: np.convolve(v, k, mode="valid"), 0, rows)


def render(discs, width, height, scale, rng, colour):
    w, h = width * scale, height * scale
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float64) + 0.5
    xx /= scale
    yy /= scale
    # wood: stretched grain, slow light falloff from one corner
    grain = np.sin(xx * 0.21 + 3.0 * np.sin(yy * 0.035)) * 9 + np.sin(xx * 0.9 + yy * 0.05) * 4
    light = 1.0 - 0.35 * ((xx / width - 0.2) ** 2 + (yy / height - 0.1) ** 2)
    base = (120 + grain) * light
    img = base.copy()
    for x, y, r in discs:
        d = np.hypot(xx - x, yy - y)
        shadow = np.clip((r + 4 - np.hypot(xx - x - 2.5, yy - y - 3.0)) / 4.0, 0, 1)
        img -= 35 * shadow * (d > r)
    tint = []
    for x, y, r in discs:
        d = np.hypot(xx - x, yy - y)
        inside = np.clip(r - d + 0.5, 0, 1)
        metal = rng.uniform(150, 215)
        # the relief: a raised rim and a face lit from the top left
        face = metal + 18 * ((x - xx) + (y - yy)) / r * 0.5 + 10 * np.sin(d * 1.3 / max(1, r / 12))
        rim = np.clip(1 - np.abs(d - (r - 2.2)) / 1.2, 0, 1)
        face = face + 25 * rim
        img = img * (1 - inside) + face * light * inside
        tint.append((inside, rng.uniform(0.75, 1.05)))
    img = blur(img, 0.9 * scale)
    img += rng.normal(0, 3.0, img.shape)
    grey = np.clip(np.rint(img), 0, 255).astype(np.uint8)
    if not colour:
        return grey, None
    # copper and silver coins on brown wood
    r_ch = img * 1.10
    g_ch = img * 0.92
    b_ch = img * 0.72
    for inside, t in tint:
        b_ch = b_ch * (1 - inside) + img * 0.72 * t * inside
    rgb = np.stack([r_ch, g_ch, b_ch], axis=-1)
    return grey, np.clip(np.rint(rgb), 0, 255).astype(np.uint8)


def write(path, pixels):
    with open(path, "wb") as f:
        if pixels.ndim == 2:
            f.write(b"P5\n%d %d\n255\n" % (pixels.shape[1], pixels.shape[0]))
        else:
            f.write(b"P6\n%d %d\n255\n" % (pixels.shape[1], pixels.shape[0]))
        f.write(pixels.tobytes())


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("prefix")
    p.add_argument("--width", type=int, default=384)
    p.add_argument("--height", type=int, default=303)
    p.add_argument("--coins", type=int, default=24)
    p.add_argument("--scale", type=int, action="append", default=[])
    p.add_argument("--colour", action="store_true")
    p.add_argument("--seed", type=int, default=7)
    a = p.parse_args()
    rng = np.random.default_rng(a.seed)
    discs = place_discs(rng, a.width, a.height, a.coins)
    with open(a.prefix + ".discs", "w") as f:
        for x, y, r in discs:
            f.write(f"{x:.2f} {y:.2f} {r:.2f}\n")
    for s in [1] + a.scale:
        grey, rgb = render(discs, a.width, a.height, s, np.random.default_rng(a.seed + s), a.colour)
        suffix = "" if s == 1 else f"_x{s}"
        write(a.prefix + suffix + ".pgm", grey)
        if rgb is not None:
            write(a.prefix + suffix + ".ppm", rgb)


if __name__ == "__main__":
    main()
