#!/usr/bin/python3
"""Times the Python module against the command line, two threads against
one, and a Dask LocalCluster of 1, 2 and 4 worker processes over generated
images. Run after building into build/:

    PYTHONPATH=build/python /usr/bin/python3 python/bench/bench_module.py [RUNS] [IMAGES]

RUNS (default 5) runs per image and way (medians); IMAGES (default 100) images for
the cluster. Prints Markdown tables.
"""

import importlib.util
import os
import pathlib
import random
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import distributed

import vemo_hough
import vemo_hough.dask as batch

ROOT = pathlib.Path(__file__).resolve().parents[2]
TOOL = ROOT / "build" / "cli" / "hough-ellipse"


def load_samples():
    module_spec = importlib.util.spec_from_file_location("make_samples", ROOT / "data" / "make_samples.py")
    module = importlib.util.module_from_spec(module_spec)
    module_spec.loader.exec_module(module)
    return module


def write_pgm(path, width, height, pixels):
    path.write_bytes(b"P5\n%d %d\n255\n" % (width, height) + pixels)
    return path


def sample_images(folder):
    """The bundled sample and the generated scenes that scripts/timing.sh times."""
    subprocess.run([sys.executable, ROOT / "data" / "make_samples.py", folder, "bench_512", "bench_512_noisy",
                    "bench_1024x768", "bench_1024x768_noisy"], check=True)
    names = ["bench_512", "bench_512_noisy", "bench_1024x768", "bench_1024x768_noisy"]
    return [ROOT / "data" / "sample_three.pgm"] + [folder / f"{n}.pgm" for n in names]


def generated_images(folder, samples, count):
    """`count` 200 x 160 scenes of two or three random ellipses, some under noise."""
    rng = random.Random(12)
    paths = []
    for i in range(count):
        ellipses = [(rng.randint(50, 150), rng.randint(40, 120), rng.randint(20, 40), rng.randint(10, 20),
                     rng.randint(-90, 90)) for _ in range(rng.randint(2, 3))]
        pixels = samples.render(200, 160, rng.choice((0, 0, 8)), ellipses, i)
        paths.append(write_pgm(folder / f"scene{i:03d}.pgm", 200, 160, pixels))
    return paths


def mean_time(work, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return statistics.mean(times)


def per_image(paths, runs, folder):
    """The three ways, run in turn within each round, so that a change of the
    machine's load reaches all three alike; the medians."""
    print("| image | hough-ellipse | read_image + detect | detect alone | edge pixels | trials |")
    print("|---|---|---|---|---|---|")
    for path in paths:
        out = folder / "out.pgm"
        image = vemo_hough.read_image(path)
        ways = [lambda: subprocess.run([TOOL, "--threads", "1", path, out], check=True, stderr=subprocess.DEVNULL),
                lambda: vemo_hough.detect(vemo_hough.read_image(path), threads=1),
                lambda: vemo_hough.detect(image, threads=1)]
        times = [[] for _ in ways]
        for _ in range(runs):
            for way, spent in zip(ways, times):
                spent.append(mean_time(way, 1))
        tool, both, alone = (statistics.median(t) for t in times)
        found = vemo_hough.detect(image, threads=1)
        print(f"| {path.name}, {image.shape[1]} x {image.shape[0]} | {tool * 1e3:.0f} ms | {both * 1e3:.0f} ms | "
              f"{alone * 1e3:.0f} ms | {found.nbcont} | {found.trials} |")


def two_threads(path, runs):
    image = vemo_hough.read_image(path)
    one = mean_time(lambda: vemo_hough.detect(image, threads=1), runs)

    def pair():
        workers = [threading.Thread(target=vemo_hough.detect, args=(image,), kwargs={"threads": 1})
                   for _ in range(2)]
        for w in workers:
            w.start()
        for w in workers:
            w.join()

    both = mean_time(pair, runs)
    print(f"\nTwo Python threads, one detection each on {path.name}: {both * 1e3:.0f} ms "
          f"(one detection alone: {one * 1e3:.0f} ms, ratio {both / one:.2f})")


def cluster(paths):
    print("\n| worker processes | images | wall | images per second |")
    print("|---|---|---|---|")
    for workers in (1, 2, 4):
        with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                      dashboard_address=None) as c, distributed.Client(c) as client:
            client.wait_for_workers(workers)
            batch.detect_files(paths[:workers], client)  # warm the workers up
            start = time.perf_counter()
            table = batch.detect_files(paths, client)
            wall = time.perf_counter() - start
            assert table["error"].isna().all()
            print(f"| {workers} | {len(paths)} | {wall:.1f} s | {len(paths) / wall:.1f} |")


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    if not TOOL.exists():
        sys.exit(f"build first: {TOOL} is missing")
    samples = load_samples()
    with tempfile.TemporaryDirectory() as work:
        folder = pathlib.Path(work)
        print(f"cores this process may use: {len(os.sched_getaffinity(0))}\n")
        images = sample_images(folder)
        per_image(images, runs, folder)
        two_threads(images[0], runs)
        cluster(generated_images(folder, samples, count))


if __name__ == "__main__":
    main()
