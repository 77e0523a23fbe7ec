"""Shared fixtures: the reference cases and small image helpers."""

import os
import pathlib

import numpy
import pytest

import vemo_hough

ROOT = pathlib.Path(__file__).resolve().parents[2]
DATA = pathlib.Path(os.environ.get("HOUGH_TEST_DATA", ROOT / "tests" / "data"))
SAMPLES = pathlib.Path(os.environ.get("HOUGH_SAMPLE_DATA", ROOT / "data"))

# image, stem of the expected outputs, rectangle, trials made, messages to the user
REFERENCE_CASES = [
    ("e48_one", "e48_one_s100_b5", None, 100000, []),
    ("e64_two", "e64_two_s100_b5_r8-4-56-52", (8, 4, 56, 52), 100000, []),
    ("n64_mid", "n64_mid_s100_b5", None, 600000, []),
    ("u32", "u32_s100_b5", None, 0,
     ["Peu de contours ont ete detectes !\nLe seuil de Sobel est peut-\u00eatre trop haut.\n"]),
]


def reference_image(name):
    return vemo_hough.read_image(DATA / f"{name}.pgm")


def write_pgm(path, pixels):
    """A raw PGM of a 2-D uint8 array."""
    rows, columns = pixels.shape
    path.write_bytes(b"P5 %d %d 255\n" % (columns, rows) + numpy.ascontiguousarray(pixels).tobytes())
    return path


@pytest.fixture(scope="session")
def hough_ellipse():
    """The command-line tool built beside the module."""
    tool = os.environ.get("HOUGH_CLI")
    if not tool:
        pytest.skip("HOUGH_CLI names no hough-ellipse to compare with (ctest sets it)")
    return tool
