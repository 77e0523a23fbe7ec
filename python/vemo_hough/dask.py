"""Many image files on a Dask cluster: one detection per file, one table.

Every worker needs the vemo_hough module installed and must see the files
under the same paths (a shared file system). Each file is one task that
reads the file, runs the detector and returns one row; a file that fails
(unreadable, not an image, a worker lost) gives a row with its error, and
the other rows are unaffected.

A script that starts a cluster (``detect_files`` without a client, or a
``LocalCluster``) must do it under ``if __name__ == "__main__":``: the
workers are new processes that import the script again.

Examples
--------
>>> from distributed import Client
>>> from vemo_hough.dask import detect_files
>>> table = detect_files(["a.png", "b.pgm"])                     # a LocalCluster of its own
>>> table = detect_files(paths, Client("tcp://scheduler:8786"))  # a running cluster
"""

import os

import distributed

import vemo_hough

__all__ = ["detect_file", "detect_files", "FIELDS"]

# The columns of the table, in order. A failed file has its name and its
# error; the other fields are then None (<NA> in a DataFrame).
FIELDS = ("file", "error", "width", "height", "nbcont", "trials", "max", "nbcells", "ellipses", "notes")
_COUNTS = ("width", "height", "nbcont", "trials", "max", "nbcells")


def _row(path):
    row = dict.fromkeys(FIELDS)
    row["file"] = os.fsdecode(path)
    return row


def _error_row(path, error):
    row = _row(path)
    row["error"] = f"{type(error).__name__}: {error}"
    return row


def detect_file(path, sobel=None, noise=vemo_hough.defaults["noise"], rect=None,
                verify=vemo_hough.defaults["verify"], threads=1,
                max_pixels=vemo_hough.default_max_pixels, min_coverage=None):
    """One file, one row: the file read as ``hough-ellipse`` reads it, then detected.

    Parameters
    ----------
    path : str or os.PathLike
        The image file.
    sobel, noise, rect, verify, threads, max_pixels, min_coverage
        As for `vemo_hough.detect`; ``threads`` is 1 by default.

    Returns
    -------
    dict
        The row, keyed by `FIELDS`: ``ellipses`` holds the records of
        `vemo_hough.detect`, ``notes`` the conversions made in reading. A
        file that fails gives its ``file`` and ``error``
        (``"TypeName: message"``), the other fields None.

    Notes
    -----
    Never raises on account of the file: whatever goes wrong is the row's
    error.
    """
    try:
        image, notes = vemo_hough.read_image_with_notes(path, max_pixels)
        found = vemo_hough.detect(image, sobel, noise, rect, verify, threads, max_pixels=max_pixels,
                                  min_coverage=min_coverage)
    except Exception as error:  # a bad file is a row of the table, not the end of the batch
        return _error_row(path, error)
    row = _row(path)
    row.update(height=int(image.shape[0]), width=int(image.shape[1]), nbcont=found.nbcont, trials=found.trials,
               max=found.max, nbcells=found.nbcells, ellipses=found.ellipses, notes=notes)
    return row


def _table(rows):
    try:
        import pandas
    except ImportError:
        return rows
    frame = pandas.DataFrame(rows, columns=list(FIELDS))
    # whole numbers stay whole beside the missing ones of failed files
    for name in _COUNTS:
        frame[name] = frame[name].astype("Int64")
    return frame


def _rows(client, paths, futures):
    """The rows of the tasks, in order; a task that failed as a task (its
    worker lost, its row unable to travel) gives a row with that error."""
    try:
        distributed.wait(futures)
        return [future.result() if future.status == "finished" else _error_row(path, future.exception())
                for path, future in zip(paths, futures)]
    finally:
        client.cancel(futures)


def _gather(client, paths, options):
    return _rows(client, paths, client.map(detect_file, paths, pure=False, **options))


def detect_files(paths, client=None, *, sobel=None, noise=vemo_hough.defaults["noise"],
                 rect=None, verify=vemo_hough.defaults["verify"], threads=1,
                 max_pixels=vemo_hough.default_max_pixels, min_coverage=None):
    """Detects the ellipses of every file in `paths`, one Dask task each.

    Parameters
    ----------
    paths : iterable of str or os.PathLike
        The image files, as every worker sees them.
    client : distributed.Client, optional
        The cluster to run on; None starts a ``LocalCluster`` for this call
        and closes it afterwards.
    threads : int, optional
        Threads of each detection's trial loop (1 by default: the tasks
        already keep the workers' cores busy).
    sobel, noise, rect, verify, max_pixels, min_coverage
        As for `vemo_hough.detect`, the same for every file.

    Returns
    -------
    pandas.DataFrame or list of dict
        One row per file, in the order of `paths`, the columns of `FIELDS`
        (see `detect_file`): a DataFrame when pandas is installed (the
        counts as ``Int64``, missing for a failed file), a list of dicts
        otherwise.

    Raises
    ------
    TypeError, ValueError
        Bad options, refused before any task starts.
    """
    paths = [os.fsdecode(p) for p in paths]
    # bad options fail here, not once per file
    vemo_hough._checked(sobel, noise, rect, verify, threads, max_pixels, min_coverage)
    options = dict(sobel=sobel, noise=noise, rect=rect, verify=verify, threads=threads, max_pixels=max_pixels,
                   min_coverage=min_coverage)
    if client is not None:
        return _table(_gather(client, paths, options))
    with distributed.LocalCluster() as cluster, distributed.Client(cluster) as own:
        return _table(_gather(own, paths, options))
