"""Ellipse detection in grey images by a randomised Hough transform.

The detector of the ``hough-ellipse`` command line and of the GIMP plug-in,
on NumPy arrays: the same image and thresholds give the same ellipses, bit
for bit.

Functions
---------
detect
    Finds the ellipses of a 2-D ``numpy.uint8`` array; returns a `Result`.
read_image, read_image_with_notes
    Read an image file the way ``hough-ellipse`` does.
defaults
    The detector's defaults (``sobel``, ``noise``, ``verify``,
    ``min_coverage``, ``verify_sobel_auto``), the same as the command
    line's and the plug-in's. GIMP's Ellipses as Paths starts with Verify
    on and the automatic threshold: ``detect(image, sobel='auto',
    verify=True)`` gives its ellipses.

See Also
--------
vemo_hough.dask : one detection per file on a Dask cluster.
"""

import math
import numbers
import operator
import os
import types
from dataclasses import dataclass, field
from typing import List, Optional, Tuple

import numpy

from vemo_hough._core import ImageFileError, default_max_pixels
from vemo_hough import _core

__all__ = ["detect", "read_image", "Result", "ImageFileError", "default_max_pixels", "defaults"]

# The detector's own defaults (sobel, noise, verify, min_coverage,
# verify_sobel_auto), defined once in its C++ records and read from there by
# every host.
defaults = types.MappingProxyType(dict(_core.defaults))

_INT32 = (-(2**31), 2**31 - 1)


@dataclass(frozen=True)
class Result:
    """What one detection found, with the fields of the command line's JSON.

    Attributes
    ----------
    ellipses : list of dict
        One dict per ellipse, in the order of the console account:
        ``record`` (the five integers the account prints, truncated toward
        zero: ``centre_column``, ``centre_row``, ``semi_major``,
        ``semi_minor``, ``angle``), ``bin`` (the bin's untruncated values,
        the same keys), ``votes``, and ``image_centre`` (the bin's centre in
        image coordinates, ``x`` and ``y``). ``record`` and ``bin`` count
        from the rectangle's top left corner. In the verified mode each
        record adds what the check found: ``support``, ``coverage`` (the share
        of the turn round the centre that the supported samples span),
        ``normal_coverage`` (the share of the whole turn that their normal
        directions span), ``nfa``, ``round`` and ``refined`` (the refitted
        ellipse, counted from the rectangle's corner like ``bin``, its angle
        in true degrees).
    nbcont : int
        Edge pixels in the rectangle.
    trials : int
        Random trials made.
    max : int
        The largest vote count (-1 when no vote was cast).
    nbcells : int
        Cells of the accumulator tree.
    rect : tuple of int
        The working rectangle ``(x1, y1, x2, y2)``, x2 and y2 exclusive.
    thresholds : dict
        ``sobel`` and ``noise`` as given (``sobel`` is ``'auto'`` when the
        detection chose it).
    account : str
        The console account, exactly as ``hough-ellipse`` writes it (the
        module writes nothing to the process's standard error stream).
    messages : list of str
        The detector's messages to the user (the sparse-edge warning).
    edges : numpy.ndarray
        The whole image after the first write-back: the edge map inside the
        rectangle, the input outside it.
    result : numpy.ndarray
        The whole image after the second write-back: the traced ellipses
        inside the rectangle, the input outside it.
    verified : bool
        True for a detection in the verified mode.
    sobel_used : int or None
        The edge threshold the detection used, in the verified mode (the
        verified stage's own map's) and with ``sobel='auto'``; None otherwise.
    min_coverage : float or None
        The verified mode's least coverage; None outside it.
    rounds : int or None
        The verified mode's rounds; None outside it.
    """

    ellipses: List[dict]
    nbcont: int
    trials: int
    max: int
    nbcells: int
    rect: Tuple[int, int, int, int]
    thresholds: dict
    account: str
    messages: List[str]
    edges: numpy.ndarray = field(repr=False)
    result: numpy.ndarray = field(repr=False)
    verified: bool = False
    sobel_used: Optional[int] = None
    min_coverage: Optional[float] = None
    rounds: Optional[int] = None

    def summary(self):
        """The counts and ellipses as the command line's JSON holds them.

        Returns
        -------
        dict
            The JSON summary of ``hough-ellipse --json`` without its
            ``"input"``: equal to ``json.load`` of that file for the same
            image, thresholds and rectangle.
        """
        x1, y1, x2, y2 = self.rect
        summary = {
            "width": int(self.result.shape[1]),
            "height": int(self.result.shape[0]),
            "thresholds": dict(self.thresholds),
            "rectangle": {"x1": x1, "y1": y1, "x2": x2, "y2": y2},
            "nbcont": self.nbcont,
            "trials": self.trials,
            "max": self.max,
            "nbcells": self.nbcells,
        }
        if self.sobel_used is not None:
            summary["sobel_used"] = self.sobel_used
        if self.verified:
            summary["verified"] = True
            summary["min_coverage"] = self.min_coverage
            summary["rounds"] = self.rounds
        summary["ellipses"] = [{k: v for k, v in e.items() if k != "image_centre"} for e in self.ellipses]
        return summary


def _int32(name, value):
    if isinstance(value, (bool, numpy.bool_)):
        raise TypeError(f"{name} must be an integer, not bool")
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}") from None
    if not _INT32[0] <= number <= _INT32[1]:
        raise ValueError(f"{name} = {number} is outside the 32-bit integers")
    return number


def _rectangle(rect):
    if rect is None:
        return None
    if isinstance(rect, (str, bytes)):
        raise TypeError("rect must be a tuple (x1, y1, x2, y2) of integers")
    try:
        values = tuple(rect)
    except TypeError:
        raise TypeError(f"rect must be a tuple (x1, y1, x2, y2) of integers, not {type(rect).__name__}") from None
    if len(values) != 4:
        raise ValueError(f"rect must have four values (x1, y1, x2, y2), not {len(values)}")
    return tuple(_int32("rect", v) for v in values)


def _thread_count(threads):
    if threads is None:
        return _core.available_threads()
    number = _int32("threads", threads)
    if not 1 <= number <= _core.max_threads:
        raise ValueError(f"threads must be from 1 to {_core.max_threads}, not {number}")
    return number


def _limit(max_pixels):
    limit = _int32("max_pixels", max_pixels)
    if limit < 1:
        raise ValueError(f"max_pixels must be 1 or more, not {limit}")
    return limit


def _edge_threshold(sobel):
    """The threshold, whether the detection chooses it ('auto'), and whether
    the verified stage chooses its own (unless a threshold is given)."""
    if sobel is None:
        return defaults["sobel"], False, defaults["verify_sobel_auto"]
    if isinstance(sobel, str):
        if sobel != "auto":
            raise TypeError(f"sobel must be an integer or 'auto', not {sobel!r}")
        return defaults["sobel"], True, defaults["verify_sobel_auto"]
    return _int32("sobel", sobel), False, False


def _coverage(min_coverage, verify):
    """The least share of the turn, as the verified mode wants it."""
    if min_coverage is None:
        return defaults["min_coverage"]
    if not verify:
        raise ValueError("min_coverage is only for verify=True")
    if isinstance(min_coverage, (bool, numpy.bool_)) or not isinstance(min_coverage, numbers.Real):
        raise TypeError(f"min_coverage must be a number, not {type(min_coverage).__name__}")
    share = float(min_coverage)
    if not (math.isfinite(share) and 0.0 <= share <= 1.0):
        raise ValueError(f"min_coverage must be a number from 0 to 1, not {min_coverage}")
    return share


def _checked(sobel, noise, rect, verify, threads, max_pixels, min_coverage=None):
    """The options of a detection, checked and in plain types, in the order
    of _core.detect's options."""
    if not isinstance(verify, (bool, numpy.bool_)):
        raise TypeError(f"verify must be a bool, not {type(verify).__name__}")
    threshold, sobel_auto, verify_sobel_auto = _edge_threshold(sobel)
    return (threshold, _int32("noise", noise), _rectangle(rect), bool(verify), _coverage(min_coverage, verify),
            sobel_auto, verify_sobel_auto, _thread_count(threads), _limit(max_pixels))


def detect(image, sobel=None, noise=defaults["noise"], rect=None, verify=defaults["verify"],
           threads=None, *, min_coverage=None, max_pixels=default_max_pixels):
    """Finds the ellipses of a grey image.

    Parameters
    ----------
    image : numpy.ndarray
        A 2-D ``numpy.uint8`` array, rows by columns, in any memory layout
        (Fortran order, slices with steps, read-only). It is copied, never
        written.
    sobel : int or 'auto', optional
        The edge threshold: a pixel is an edge when its Sobel gradient
        magnitude is strictly above it. ``'auto'``: the detection chooses
        it (the 95th percentile of the magnitudes, at least 100), as
        ``hough-ellipse --sobel auto``. None: ``defaults['sobel']``, and
        with ``verify=True`` the verified stage chooses its own map's
        threshold from the image (up for a busy image, down for a quiet
        one: ``defaults['verify_sobel_auto']``), as ``hough-ellipse
        --verify`` without ``--sobel``; a number given holds for both.
    noise : int, optional
        Only bins with strictly more votes than this are kept.
    rect : tuple of int, optional
        ``(x1, y1, x2, y2)``, x2 and y2 exclusive: the working rectangle, a
        non-empty part of the image; the whole image when None.
    verify : bool, optional
        Check every candidate against the image (the verified mode), as
        ``hough-ellipse --verify``: only the ellipses that pass are kept and
        traced, each with its refined parameters.
    threads : int, optional
        Threads of the trial loop, 1 to 1024; None for every core the
        process may use. The result does not depend on it.
    min_coverage : float, optional
        With ``verify=True`` only: the least share of the full turn that an
        ellipse's supporting edges must cover, both round its centre (the
        record's ``coverage``) and in their normal directions
        (``normal_coverage``), 0 to 1 (the detector's default,
        ``defaults["min_coverage"]``, when None), as ``hough-ellipse
        --min-coverage``.
    max_pixels : int, optional
        Images with more pixels are refused before any work. A detection
        needs about as much memory per pixel as the command line (see
        docs/formats.md) and the two images of the result, plus the
        accumulator.

    Returns
    -------
    Result
        The ellipses, the counts, the console account and the two images;
        the same as ``hough-ellipse`` on the same file, byte for byte.

    Raises
    ------
    TypeError
        A wrong type: a float array, a list, a float threshold.
    ValueError
        A wrong value: a 3-D or empty array, a rectangle outside the image,
        a threshold beyond 32 bits, ``threads=0``, ``min_coverage`` outside
        0 to 1 or without ``verify=True``.
    MemoryError
        The detection's working images do not fit.

    Notes
    -----
    The GIL is released while the detector runs: other Python threads go
    on, and detections in several threads run at once. A fatal fault inside
    the detector ends the process, as it ends ``hough-ellipse``.

    Examples
    --------
    >>> image = vemo_hough.read_image("photo.png")
    >>> found = vemo_hough.detect(image, sobel=100, noise=5, rect=(8, 4, 56, 52))
    >>> for e in found.ellipses:
    ...     print(e["record"], e["image_centre"], e["votes"])
    """
    options = _checked(sobel, noise, rect, verify, threads, max_pixels, min_coverage)
    raw = _core.detect(image, *options)
    s = raw["summary"]
    r = s["rectangle"]
    ellipses = s["ellipses"]
    for e in ellipses:
        e["image_centre"] = {"x": r["x1"] + e["bin"]["centre_column"], "y": r["y1"] + e["bin"]["centre_row"]}
    return Result(
        ellipses=ellipses,
        nbcont=s["nbcont"],
        trials=s["trials"],
        max=s["max"],
        nbcells=s["nbcells"],
        rect=(r["x1"], r["y1"], r["x2"], r["y2"]),
        thresholds=s["thresholds"],
        account=raw["account"],
        messages=raw["messages"],
        edges=raw["edges"],
        result=raw["result"],
        verified=s.get("verified", False),
        sobel_used=s.get("sobel_used"),
        min_coverage=s.get("min_coverage"),
        rounds=s.get("rounds"),
    )


def read_image(path, max_pixels=default_max_pixels):
    """Reads an image file as ``hough-ellipse`` does.

    Every format and conversion of the command line's input applies: PGM,
    PPM, PNG, JPEG, TIFF; colour to grey by the Rec. 601 luma, alpha
    dropped, other sample depths scaled to 8 bits.

    Parameters
    ----------
    path : str or os.PathLike
        The file; its first bytes decide how it is read, not its name.
    max_pixels : int, optional
        Images with more pixels are refused from their header, before any
        pixel buffer is allocated.

    Returns
    -------
    numpy.ndarray
        The grey image, a 2-D ``numpy.uint8`` array, rows by columns.

    Raises
    ------
    ImageFileError
        A ``ValueError``: the file cannot be read as an image; the message
        is the command line's error text.
    """
    image, _notes = read_image_with_notes(path, max_pixels)
    return image


def read_image_with_notes(path, max_pixels=default_max_pixels):
    """Reads an image file as `read_image` does, and says what was converted.

    Parameters
    ----------
    path : str or os.PathLike
        The file.
    max_pixels : int, optional
        As for `read_image`.

    Returns
    -------
    image : numpy.ndarray
        The grey image, as `read_image` returns it.
    notes : list of str
        The conversions made on the way, as the command line's notes say
        them (colour to grey, samples rescaled...).

    Raises
    ------
    ImageFileError
        As for `read_image`.
    """
    return _core.read_image(os.fsencode(path), _limit(max_pixels))
