"""vemo_hough.detect against the reference cases, against hough-ellipse, and
on bad arguments."""

import json
import pathlib
import re
import subprocess
import threading

import numpy
import pytest

import vemo_hough
from conftest import DATA, REFERENCE_CASES, SAMPLES, reference_image, write_pgm

STARS = " " + "*" * 67 + "\n"


def crop(pixels, rect):
    x1, y1, x2, y2 = rect
    return pixels[y1:y2, x1:x2]


@pytest.mark.parametrize("name, stem, rect, trials, messages", REFERENCE_CASES, ids=[c[1] for c in REFERENCE_CASES])
def test_reference_case(name, stem, rect, trials, messages, capfd):
    image = reference_image(name)
    found = vemo_hough.detect(image, 100, 5, rect)
    assert capfd.readouterr() == ("", "")  # the account is the result's, not the process's
    box = rect or (0, 0, image.shape[1], image.shape[0])

    # the account: the banner, then the expected text from its last line on
    expected = (DATA / f"{stem}.txt").read_text()
    assert found.account.startswith("\n" + STARS)
    assert found.account.endswith(expected)
    assert found.account.count(STARS) == 2  # the banner opens and closes with one
    assert found.messages == messages

    # the edge map in the rectangle, the input outside it; then the result
    edges = found.edges
    assert edges.dtype == numpy.uint8 and edges.shape == image.shape
    assert numpy.array_equal(crop(edges, box), reference_image(f"{stem}_edges"))
    outside = numpy.ones(image.shape, bool)
    outside[box[1]:box[3], box[0]:box[2]] = False
    assert numpy.array_equal(edges[outside], image[outside])
    assert numpy.array_equal(found.result, reference_image(f"{stem}_drawable"))

    # the counts and records agree with the account, line for line
    assert found.rect == box
    assert found.trials == trials
    assert f"Nombre de pixels de contours : {found.nbcont}\n" in expected
    assert f"\n max {found.max}\n" in expected
    assert f"\nnombre de cellules : {found.nbcells}\n" in expected
    lines = re.findall(r"Parametres ellipse\d+ : .*\n", expected)
    assert len(found.ellipses) == len(lines)
    for i, (e, line) in enumerate(zip(found.ellipses, lines), 1):
        r = e["record"]
        assert line == (f"Parametres ellipse{i} : centre {r['centre_column']} {r['centre_row']}   "
                        f"axes {r['semi_major']} {r['semi_minor']}  angle {r['angle']} \n")
        for key, value in r.items():
            assert int(e["bin"][key]) == value  # truncated toward zero
        assert e["image_centre"] == {"x": box[0] + e["bin"]["centre_column"], "y": box[1] + e["bin"]["centre_row"]}
        assert e["votes"] > 5


CLI_CASES = [(c[0], c[2]) for c in REFERENCE_CASES] + [("sample_three", (20, 10, 190, 150))]

# The detection's modes: the module's arguments and the tool's options.
MODES = [
    ("standard", {}, []),
    ("verified", dict(verify=True), ["--verify"]),
    ("verified, automatic threshold, coverage 0.8", dict(verify=True, sobel="auto", min_coverage=0.8),
     ["--verify", "--sobel", "auto", "--min-coverage", "0.8"]),
    ("automatic threshold", dict(sobel="auto"), ["--sobel", "auto"]),
]


@pytest.mark.parametrize("mode, options, flags", MODES, ids=[m[0] for m in MODES])
@pytest.mark.parametrize("name, rect", CLI_CASES, ids=[c[0] for c in CLI_CASES])
def test_same_as_hough_ellipse(name, rect, mode, options, flags, hough_ellipse, tmp_path):
    """The module's account, summary and images equal the tool's bytes."""
    path = SAMPLES / f"{name}.pgm" if name == "sample_three" else DATA / f"{name}.pgm"
    args = [hough_ellipse, *flags, "--json", tmp_path / "run.json", "--edges", tmp_path / "edges.pgm"]
    if rect:
        args += ["--rect", ",".join(map(str, rect))]
    run = subprocess.run(args + [path, tmp_path / "out.pgm"], capture_output=True, check=True)

    found = vemo_hough.detect(vemo_hough.read_image(path), rect=rect, **options)
    assert found.verified == bool(options.get("verify"))
    account = b"".join(l for l in run.stderr.splitlines(True) if not l.startswith(b"hough-ellipse: "))
    assert found.account.encode() == account
    summary = json.loads((tmp_path / "run.json").read_text())
    del summary["input"]
    assert found.summary() == summary
    assert numpy.array_equal(found.result, vemo_hough.read_image(tmp_path / "out.pgm"))
    assert numpy.array_equal(found.edges, vemo_hough.read_image(tmp_path / "edges.pgm"))


def strided_layouts(image):
    """The same pixels in other memory layouts."""
    wide = numpy.zeros((image.shape[0] * 2, image.shape[1] * 3), numpy.uint8)
    wide[::2, ::3] = image
    return {
        "fortran order": numpy.asfortranarray(image),
        "every other row and third column": wide[::2, ::3],
        "reversed twice": image[::-1, ::-1].copy()[::-1, ::-1],
        "read-only": numpy.frombuffer(image.tobytes(), numpy.uint8).reshape(image.shape),
    }


def test_any_strides_give_the_same_detection():
    image = reference_image("e64_two")
    contiguous = vemo_hough.detect(image, rect=(8, 4, 56, 52))
    for layout, view in strided_layouts(image).items():
        assert not view.flags.c_contiguous or layout == "read-only"
        found = vemo_hough.detect(view, rect=(8, 4, 56, 52))
        assert found.account == contiguous.account, layout
        assert found.ellipses == contiguous.ellipses, layout
        assert numpy.array_equal(found.result, contiguous.result), layout
    assert numpy.array_equal(image, reference_image("e64_two"))  # the input is never written


GOOD = numpy.zeros((16, 16), numpy.uint8)

BAD_ARGUMENTS = [
    # (arguments, exception, words of its message)
    (dict(image=GOOD.astype(numpy.float64)), TypeError, "dtype uint8, not float64"),
    (dict(image=GOOD.astype(numpy.int8)), TypeError, "dtype uint8, not int8"),
    (dict(image=GOOD.astype(numpy.uint16)), TypeError, "dtype uint8, not uint16"),
    (dict(image=GOOD.astype(bool)), TypeError, "dtype uint8, not bool"),
    (dict(image=GOOD.tolist()), TypeError, "numpy.ndarray of dtype uint8, not list"),
    (dict(image=None), TypeError, "not NoneType"),
    (dict(image=numpy.zeros((4, 4, 3), numpy.uint8)), ValueError, "2-D (rows, columns), not 3-D"),
    (dict(image=numpy.zeros(16, numpy.uint8)), ValueError, "not 1-D"),
    (dict(image=numpy.zeros((0, 5), numpy.uint8)), ValueError, "empty (5 x 0 pixels)"),
    (dict(image=numpy.zeros((5, 0), numpy.uint8)), ValueError, "empty (0 x 5 pixels)"),
    (dict(image=GOOD, max_pixels=255), ValueError, "16 x 16 pixels is above the limit of 255"),
    (dict(image=GOOD, rect=(0, 0, 17, 16)), ValueError, "rectangle 0,0,17,16 reaches outside the 16 x 16 image"),
    (dict(image=GOOD, rect=(-1, 0, 8, 8)), ValueError, "reaches outside"),
    (dict(image=GOOD, rect=(4, 4, 4, 8)), ValueError, "rectangle 4,4,4,8 is empty"),
    (dict(image=GOOD, rect=(0, 0, 8)), ValueError, "four values"),
    (dict(image=GOOD, rect="0,0,8,8"), TypeError, "tuple (x1, y1, x2, y2)"),
    (dict(image=GOOD, rect=(0, 0, 8.0, 8)), TypeError, "rect must be an integer, not float"),
    (dict(image=GOOD, sobel=1.5), TypeError, "sobel must be an integer, not float"),
    (dict(image=GOOD, noise=True), TypeError, "noise must be an integer, not bool"),
    (dict(image=GOOD, sobel=2**31), ValueError, "outside the 32-bit integers"),
    (dict(image=GOOD, threads=0), ValueError, "threads must be from 1 to 1024, not 0"),
    (dict(image=GOOD, threads=1025), ValueError, "threads must be from 1 to 1024, not 1025"),
    (dict(image=GOOD, verify="yes"), TypeError, "verify must be a bool"),
    (dict(image=GOOD, sobel="high"), TypeError, "sobel must be an integer or 'auto', not 'high'"),
    (dict(image=GOOD, min_coverage=0.5), ValueError, "min_coverage is only for verify=True"),
    (dict(image=GOOD, verify=True, min_coverage=1.5), ValueError, "from 0 to 1, not 1.5"),
    (dict(image=GOOD, verify=True, min_coverage=-0.0001), ValueError, "from 0 to 1, not -0.0001"),
    (dict(image=GOOD, verify=True, min_coverage=float("nan")), ValueError, "from 0 to 1, not nan"),
    (dict(image=GOOD, verify=True, min_coverage="0.5"), TypeError, "min_coverage must be a number, not str"),
    (dict(image=GOOD, verify=True, min_coverage=True), TypeError, "min_coverage must be a number, not bool"),
]


@pytest.mark.parametrize("arguments, error, words", BAD_ARGUMENTS, ids=[c[2] for c in BAD_ARGUMENTS])
def test_bad_arguments_are_refused(arguments, error, words):
    with pytest.raises(error) as caught:
        vemo_hough.detect(**arguments)
    assert words in str(caught.value)


def test_numpy_integers_and_threads_are_accepted():
    image = reference_image("e48_one")
    plain = vemo_hough.detect(image)
    for found in (vemo_hough.detect(image, numpy.int64(100), numpy.uint8(5), threads=1),
                  vemo_hough.detect(image, threads=2, verify=numpy.bool_(False))):
        assert found.account == plain.account
        assert found.ellipses == plain.ellipses


def test_threads_detect_at_once():
    """Detections in several Python threads at once, on one trial thread or
    two, each get their own right answer."""
    cases = [(reference_image("n64_mid"), None), (reference_image("e64_two"), (8, 4, 56, 52))] * 2
    serial = [vemo_hough.detect(image, rect=rect) for image, rect in cases]
    results = [None] * len(cases)
    errors = []

    def work(i):
        try:
            results[i] = vemo_hough.detect(cases[i][0], rect=cases[i][1], threads=1 + i % 2)
        except Exception as error:  # reported below, from the main thread
            errors.append(error)

    workers = [threading.Thread(target=work, args=(i,)) for i in range(len(cases))]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    assert errors == []
    for alone, together in zip(serial, results):
        assert together.account == alone.account
        assert together.ellipses == alone.ellipses
        assert numpy.array_equal(together.result, alone.result)


def test_read_image_faults(tmp_path):
    cases = {
        "missing.pgm": None,
        "truncated.pgm": b"P5 8 8 255\n" + bytes(10),
        "text.pgm": b"not an image\n",
        "empty.pgm": b"",
    }
    for name, content in cases.items():
        path = tmp_path / name
        if content is not None:
            path.write_bytes(content)
        with pytest.raises(vemo_hough.ImageFileError) as caught:
            vemo_hough.read_image(path)
        assert str(caught.value).startswith(str(path) + ": "), name
        assert isinstance(caught.value, ValueError)
    big = write_pgm(tmp_path / "big.pgm", numpy.zeros((20, 20), numpy.uint8))
    with pytest.raises(vemo_hough.ImageFileError, match="limit"):
        vemo_hough.read_image(big, max_pixels=399)


def test_read_image_refuses_rows_the_file_cannot_fill():
    # The fuzzing seeds of a few hundred bytes that declare one row of 800 MB
    # (PNG) and 1.6 GB (TIFF): refused from their data, before any buffer of
    # that size, as the command line refuses them.
    corpus = pathlib.Path(__file__).resolve().parents[2] / "fuzz" / "corpus"
    for path in (corpus / "png" / "wide_row_rgba_16bit_interlaced", corpus / "tiff" / "wide_row_8_samples_16bit"):
        with pytest.raises(vemo_hough.ImageFileError, match="too little data for 100000000 x 1 pixels"):
            vemo_hough.read_image(path)


def test_read_image_notes_the_conversions(tmp_path):
    path = tmp_path / "grey4.pgm"
    path.write_bytes(b"P2 2 1 15 0 15\n")
    image, notes = vemo_hough.read_image_with_notes(path)
    assert image.tolist() == [[0, 255]]
    assert len(notes) == 1 and "rescaled" in notes[0]


def test_defaults_are_the_detectors_own():
    """Every signature takes its defaults from the detector's records, through
    the extension, and restates none of them."""
    import inspect

    from vemo_hough import _core, dask

    assert dict(vemo_hough.defaults) == _core.defaults
    assert set(vemo_hough.defaults) == {"sobel", "noise", "verify", "min_coverage", "verify_sobel_auto"}
    for function in (vemo_hough.detect, dask.detect_file, dask.detect_files):
        parameters = inspect.signature(function).parameters
        for name in ("noise", "verify"):
            assert parameters[name].default == vemo_hough.defaults[name], (function.__name__, name)
        # the detector's defaults, chosen in _coverage and _edge_threshold (where
        # None also leaves the verified stage its own threshold)
        assert parameters["min_coverage"].default is None
        assert parameters["sobel"].default is None
