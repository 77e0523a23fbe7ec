"""vemo_hough.dask on a LocalCluster of two worker processes."""

import os
import re
import signal
import subprocess
import sys

import dask
import distributed
import numpy
import pandas
import pytest

import vemo_hough
import vemo_hough.dask as batch
from conftest import DATA, ROOT, SAMPLES, reference_image, write_pgm


@pytest.fixture(scope="module")
def client():
    # A task that ends its worker fails at once, not after three more workers.
    with dask.config.set({"distributed.scheduler.allowed-failures": 0}), distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster:
        with distributed.Client(cluster) as c:
            yield c


@pytest.fixture(scope="module")
def batch_files(tmp_path_factory):
    """A dozen images (the reference and sample images, flipped and turned),
    a corrupt file in the middle and a missing one at the end."""
    folder = tmp_path_factory.mktemp("batch")
    images = [reference_image(n) for n in ("e48_one", "e64_two", "n64_mid")]
    images.append(vemo_hough.read_image(SAMPLES / "sample_three.pgm"))
    paths = [DATA / "e48_one.pgm"]
    for i, image in enumerate(images):
        for j, view in enumerate((image[::-1], image[:, ::-1], image.T)):
            paths.append(write_pgm(folder / f"image{i}_{j}.pgm", view))
    corrupt = folder / "corrupt.pgm"
    corrupt.write_bytes(b"P5 64 64 255\n" + bytes(100))
    paths.insert(6, corrupt)
    paths.append(folder / "missing.pgm")
    return [str(p) for p in paths]


def test_cluster_rows_equal_the_serial_rows(client, batch_files):
    table = batch.detect_files(batch_files, client)
    assert isinstance(table, pandas.DataFrame)
    assert list(table.columns) == list(batch.FIELDS)
    assert list(table["file"]) == batch_files

    failed = table[table["error"].notna()]
    assert list(failed["file"]) == [batch_files[6], batch_files[-1]]
    assert "truncated" in failed["error"].iloc[0]
    assert failed["error"].iloc[0].startswith("ImageFileError: ")
    assert failed[["width", "nbcont", "trials"]].isna().all().all()

    serial = [batch.detect_file(p) for p in batch_files]
    for row, alone in zip(table.to_dict("records"), serial):
        if alone["error"] is not None:
            assert row["error"] == alone["error"]
            continue
        assert row["error"] is None
        for name in batch.FIELDS[2:]:
            assert row[name] == alone[name], (row["file"], name)
    assert sum(len(r["ellipses"]) for r in serial if r["ellipses"]) > 12

    # a row is what the module finds on the file
    first = vemo_hough.detect(vemo_hough.read_image(batch_files[0]), threads=1)
    assert serial[0]["ellipses"] == first.ellipses
    assert (serial[0]["nbcont"], serial[0]["max"], serial[0]["nbcells"]) == (first.nbcont, first.max, first.nbcells)


@pytest.mark.parametrize("options", [
    dict(sobel=60, noise=8, rect=(0, 0, 40, 40)),
    dict(verify=True, sobel="auto", min_coverage=0.8),
], ids=["thresholds and rectangle", "verified"])
def test_options_reach_every_task(client, batch_files, options):
    rows = batch.detect_files(batch_files[:3], client, **options)
    for path, row in zip(batch_files[:3], rows.to_dict("records")):
        alone = vemo_hough.detect(vemo_hough.read_image(path), threads=1, **options)
        assert row["ellipses"] == alone.ellipses
        assert row["nbcells"] == alone.nbcells
    if options.get("verify"):
        assert any(row["ellipses"] and "refined" in row["ellipses"][0] for row in rows.to_dict("records"))


def test_bad_options_fail_before_any_task(client, batch_files):
    with pytest.raises(TypeError, match="sobel"):
        batch.detect_files(batch_files, client, sobel="high")
    with pytest.raises(ValueError, match="threads"):
        batch.detect_files(batch_files, client, threads=0)


def test_a_rect_outside_one_image_fails_that_row_only(client, tmp_path):
    small = write_pgm(tmp_path / "small.pgm", numpy.zeros((20, 20), numpy.uint8))
    rows = batch.detect_files([str(DATA / "e48_one.pgm"), str(small)], client, rect=(0, 0, 30, 30))
    assert rows["error"].iloc[0] is None
    assert "reaches outside the 20 x 20 image" in rows["error"].iloc[1]


def test_list_of_dicts_without_pandas(client, batch_files, monkeypatch):
    monkeypatch.setitem(sys.modules, "pandas", None)  # import pandas now fails
    rows = batch.detect_files(batch_files[:2], client)
    assert isinstance(rows, list)
    assert rows == [batch.detect_file(p) for p in batch_files[:2]]


def test_lost_worker_becomes_an_error_row(client, batch_files):
    # A task that ends its worker process, as a fatal fault of the detector
    # would, still gives its row.
    futures = client.map(lambda path: __import__("os")._exit(1), ["lost.pgm"], pure=False)
    rows = batch._rows(client, ["lost.pgm"], futures)
    assert rows[0]["file"] == "lost.pgm"
    assert rows[0]["error"].startswith("KilledWorker: ")
    assert batch.detect_files(batch_files[:1], client)["error"].isna().all()  # the cluster goes on


def test_the_documented_script_runs_as_a_script(tmp_path):
    # The whole script of docs/python.md, as it stands there: its workers
    # import it again, and its __main__ guard keeps them from starting
    # clusters of their own. Without it the run never ends; the timeout
    # turns that into a failure.
    text = (ROOT / "docs" / "python.md").read_text()
    scripts = [block for block in re.findall(r"```python\n(.*?)```", text, re.S) if "__main__" in block]
    assert len(scripts) == 1
    script = tmp_path / "detect_many.py"
    script.write_text(scripts[0])
    files = [str(DATA / "e48_one.pgm"), str(DATA / "e64_two.pgm"), str(SAMPLES / "sample_three.pgm")]
    # A session of its own, so that a run that never ends goes with all its
    # processes.
    run = subprocess.Popen([sys.executable, str(script), *files], cwd=tmp_path, env=os.environ,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, start_new_session=True)
    try:
        out, err = run.communicate(timeout=120)
    except subprocess.TimeoutExpired:
        os.killpg(run.pid, signal.SIGKILL)
        run.communicate()
        pytest.fail("the script did not end within 120 s")
    assert run.returncode == 0, err
    expected = sum(len(batch.detect_file(f)["ellipses"]) for f in files)
    lines = out.splitlines()
    assert lines[-1] == f"{expected} ellipses in 3 files"
    for f in files:
        assert any(line.strip().startswith(f) for line in lines), f
